#pragma once

// Helpers of the engine tests: minimal Word packages written with libzip (only the parts a
// case needs), a private temporary folder, and a raw view of zip entries for checking that a
// save left an entry byte-identical.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ScratchFolder.h"
#include "TestConstants.h"

namespace engine::testing {

using test_constants::kWordMain;

enum class Compression { kDeflate, kStore };

struct FixturePart {
  std::string name;
  std::string contents;
  Compression compression = Compression::kDeflate;
};

// A package under construction. The defaults make a valid Transitional .docx with one
// paragraph; every piece can be replaced or dropped.
class PackageBuilder {
 public:
  PackageBuilder();

  // A .docx whose body is body_xml (the children of w:body).
  static PackageBuilder Document(
      std::string_view body_xml = "<w:p><w:r><w:t>text</w:t></w:r></w:p>");
  // The Strict spelling of the same.
  static PackageBuilder StrictDocument(std::string_view body_xml = "<w:p/>");

  // Sets (or replaces) a part.
  PackageBuilder& Part(std::string name, std::string contents,
                       Compression compression = Compression::kDeflate);
  PackageBuilder& Remove(std::string_view name);
  // Sets the main part's content type (template, macro-enabled…).
  PackageBuilder& MainContentType(std::string_view content_type);
  // Adds docProps/custom.xml with its relationship and content type; properties_xml is the
  // children of the Properties element (vt prefix declared).
  PackageBuilder& CustomProperties(std::string_view properties_xml);
  // Adds the custom properties part with its bytes exactly as given.
  PackageBuilder& RawCustomProperties(std::string contents);
  // Adds a relationship of the main document part (word/_rels/document.xml.rels).
  PackageBuilder& DocumentRelationship(std::string_view id, std::string_view type,
                                       std::string_view target);
  // Adds an Override content type.
  PackageBuilder& Override(std::string_view part_name, std::string_view content_type);

  std::string Bytes() const;
  void WriteTo(const std::filesystem::path& path) const;
  // Every part in the order the zip gets them: content types, package relationships, the
  // parts given, the document's relationships.
  std::vector<FixturePart> AllParts() const;

 private:
  std::vector<FixturePart> parts_;
  std::set<std::string> removed_;
  std::string main_type_;
  std::vector<std::pair<std::string, std::string>> overrides_;
  std::vector<std::string> package_relationships_;
  std::vector<std::string> document_relationships_;
  bool strict_ = false;
};

// One <property> element for CustomProperties: a text property.
std::string TextProperty(int pid, std::string_view name, std::string_view value);
// A property with any value element ("<vt:i4>5</vt:i4>").
std::string TypedProperty(int pid, std::string_view name, std::string_view value_xml);

// A fresh folder removed with its contents when the object dies.
class TempFolder {
 public:
  const std::filesystem::path& path() const { return scratch_.path(); }
  std::filesystem::path operator/(std::string_view name) const { return path() / name; }
  // The names of the files in the folder, sorted.
  std::vector<std::string> FileNames() const;

 private:
  test_support::ScratchFolder scratch_{"titlepage-engine"};
};

// An entry as stored: what a raw copy must keep.
struct RawEntry {
  std::string name;
  std::uint32_t crc = 0;
  std::uint64_t size = 0;
  std::uint64_t compressed_size = 0;
  int method = 0;
  std::string compressed;    // the compressed bytes
  std::string extra_fields;  // local and central extra fields, id and data, in order
  friend bool operator==(const RawEntry&, const RawEntry&) = default;
};

// Every entry of the zip file at path, in order.
std::vector<RawEntry> ReadRawEntries(const std::filesystem::path& path);
// The uncompressed contents of an entry, or nullopt when there is none of that name; throws
// when the entry does not match its size or CRC.
std::optional<std::string> ReadEntry(const std::filesystem::path& path, std::string_view name);
// The entry names in order.
std::vector<std::string> EntryNames(const std::filesystem::path& path);

// A minimal compound file (OLE2) whose directory lists streams; a "WordDocument" stream
// gets a File Information Block with the template flag as given.
std::string CompoundFileBytes(const std::vector<std::u16string>& streams, bool word_template);

// A zip whose directory names the same entry twice (libzip refuses to write one).
std::string ZipWithDuplicateNames();

// zip with one bit of entry's CRC flipped in the central directory, where readers take it
// from: the entry's bytes no longer match it.
std::string WithCrcFlipped(std::string zip, std::string_view entry);

std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, std::string_view contents);

}  // namespace engine::testing
