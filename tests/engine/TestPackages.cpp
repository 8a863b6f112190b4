/*
 * Turns lists of named parts into zip bytes, builds compound files by hand, and reads zips back
 * either raw or unpacked. PackageBuilder's setters only collect state; AllParts derives the
 * content types and relationship parts from it, and Bytes zips the result, so building twice gives
 * the same parts. The choice between Strict and Transitional URIs is made from one flag, set when
 * the builder is created. The damaged zips are made by patching the bytes of a finished archive.
 * Archive problems that are checked surface as std::runtime_error.
 */
#include "TestPackages.h"
#include "TestConstants.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

#include <zip.h>

namespace engine::testing {
namespace {

// Used as a bare prefix: the last segment of a relationship type is appended with no separator, so
// this and kStrictRel must end in a slash.
constexpr std::string_view kTransitionalRel = test_constants::kRelationshipTypes;
constexpr std::string_view kStrictRel = "http://purl.oclc.org/ooxml/officeDocument/relationships/";
constexpr std::string_view kDocumentType = test_constants::kDocumentMain;

std::string Header() { return R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"; }

// Works one character at a time, so an ampersand it has written is never escaped again: a<b&c
// becomes a&lt;b&amp;c. Apostrophes pass through, which is fine as long as attributes here are
// written in double quotes.
std::string Escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

void AddAll(zip_t* archive, const std::vector<FixturePart>& parts) {
  for (const FixturePart& part : parts) {
    // The final 0 leaves the buffer with the caller: libzip keeps a pointer to the contents and
    // reads them in zip_close, so parts must stay alive and unchanged until then.
    zip_source_t* source =
        zip_source_buffer(archive, part.contents.data(), part.contents.size(), 0);
    if (source == nullptr) throw std::runtime_error("zip_source_buffer");
    const zip_int64_t index = zip_file_add(archive, part.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      // zip_file_add takes ownership of the source only when it succeeds; after a failure it is
      // still ours to free.
      zip_source_free(source);
      throw std::runtime_error("zip_file_add " + part.name);
    }
    // The level, 6, matters to deflate only; stored entries ignore it.
    zip_set_file_compression(
        archive, static_cast<zip_uint64_t>(index),
        part.compression == Compression::kStore ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 6);
  }
}

}  // namespace

PackageBuilder::PackageBuilder() : main_type_(kDocumentType) {}

PackageBuilder PackageBuilder::Document(std::string_view body_xml) {
  PackageBuilder builder;
  // The body goes in unescaped, so it must be well-formed XML that uses the w prefix declared
  // here.
  builder.Part("word/document.xml", Header() + "<w:document xmlns:w=\"" + std::string(kWordMain) +
                                        "\"><w:body>" + std::string(body_xml) +
                                        "</w:body></w:document>");
  return builder;
}

PackageBuilder PackageBuilder::StrictDocument(std::string_view body_xml) {
  PackageBuilder builder;
  // Set before anything is added, because CustomProperties and RawCustomProperties read the flag
  // at the moment they are called, while AllParts reads it when building.
  builder.strict_ = true;
  builder.Part(
      "word/document.xml",
      Header() +
          "<w:document xmlns:w=\"http://purl.oclc.org/ooxml/wordprocessingml/main\"><w:body>" +
          std::string(body_xml) + "</w:body></w:document>");
  return builder;
}

// Replacing in place keeps the part's position in the zip and keeps names unique; zip_file_add
// would refuse a second entry of the same name. A part added after Remove of its name is written
// all the same, since AllParts copies parts_ without consulting removed_.
PackageBuilder& PackageBuilder::Part(std::string name, std::string contents,
                                     Compression compression) {
  for (FixturePart& part : parts_) {
    if (part.name == name) {
      part.contents = std::move(contents);
      part.compression = compression;
      return *this;
    }
  }
  parts_.push_back(FixturePart{std::move(name), std::move(contents), compression});
  return *this;
}

PackageBuilder& PackageBuilder::Remove(std::string_view name) {
  // Remembering the name is what suppresses the generated parts, which are never in parts_ unless
  // given explicitly. Relationships and overrides that mention the removed part stay, so a package
  // can point at a part it lacks.
  removed_.insert(std::string(name));
  parts_.erase(std::remove_if(parts_.begin(), parts_.end(),
                              [&](const FixturePart& part) { return part.name == name; }),
               parts_.end());
  return *this;
}

// Goes into the Override for /word/document.xml that AllParts generates; it has no effect when
// [Content_Types].xml is given explicitly or removed.
PackageBuilder& PackageBuilder::MainContentType(std::string_view content_type) {
  main_type_ = content_type;
  return *this;
}

PackageBuilder& PackageBuilder::CustomProperties(std::string_view properties_xml) {
  const std::string ns =
      strict_ ? "http://purl.oclc.org/ooxml/officeDocument/customProperties"
              : "http://schemas.openxmlformats.org/officeDocument/2006/custom-properties";
  const std::string vt =
      strict_ ? "http://purl.oclc.org/ooxml/officeDocument/docPropsVTypes"
              : "http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes";
  return RawCustomProperties(Header() + "<Properties xmlns=\"" + ns + "\" xmlns:vt=\"" + vt +
                             "\">" + std::string(properties_xml) + "</Properties>");
}

// Meant to be called once per builder: a repeat replaces the part, but the relationship and the
// override are appended each time.
PackageBuilder& PackageBuilder::RawCustomProperties(std::string contents) {
  Part("docProps/custom.xml", std::move(contents));
  // The two spellings differ in the last segment as well as in the prefix: customProperties in
  // Strict, custom-properties in Transitional.
  const std::string type = strict_ ? std::string(kStrictRel) + "customProperties"
                                   : std::string(kTransitionalRel) + "custom-properties";
  // rId9 keeps clear of rId1, which AllParts gives to the main document in the same relationships
  // part.
  package_relationships_.push_back("<Relationship Id=\"rId9\" Type=\"" + type +
                                   "\" Target=\"docProps/custom.xml\"/>");
  Override("docProps/custom.xml",
           "application/vnd.openxmlformats-officedocument.custom-properties+xml");
  return *this;
}

// Only the target is escaped, since it may be a URL with a query: x?a=1&b=2 is written as
// x?a=1&amp;b=2. The id and type must already be fit for an attribute.
PackageBuilder& PackageBuilder::DocumentRelationship(std::string_view id, std::string_view type,
                                                     std::string_view target) {
  document_relationships_.push_back("<Relationship Id=\"" + std::string(id) + "\" Type=\"" +
                                    std::string(type) + "\" Target=\"" + Escape(target) + "\"/>");
  return *this;
}

// The part name comes without its leading slash, as in Part; AllParts adds it, so word/a.xml is
// declared as /word/a.xml.
PackageBuilder& PackageBuilder::Override(std::string_view part_name,
                                         std::string_view content_type) {
  overrides_.emplace_back(std::string(part_name), std::string(content_type));
  return *this;
}

// A generated part is left out when the caller gave one of the same name or removed it. An
// explicit one then takes its place among parts_ in the order it was added, not the generated
// one's position.
std::vector<FixturePart> PackageBuilder::AllParts() const {
  const auto explicit_part = [&](std::string_view name) {
    return std::any_of(parts_.begin(), parts_.end(),
                       [&](const FixturePart& part) { return part.name == name; });
  };
  std::vector<FixturePart> all;
  if (!explicit_part("[Content_Types].xml") && removed_.count("[Content_Types].xml") == 0) {
    std::string types =
        Header() +
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/"
        "vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/word/document.xml\" ContentType=\"" +
        main_type_ + "\"/>";
    for (const auto& [name, type] : overrides_) {
      types += "<Override PartName=\"/" + name + "\" ContentType=\"" + type + "\"/>";
    }
    all.push_back(FixturePart{"[Content_Types].xml", types + "</Types>"});
  }
  if (!explicit_part("_rels/.rels") && removed_.count("_rels/.rels") == 0) {
    // The namespace of the relationships part is the same in both spellings; only the prefix of
    // the Type follows strict_.
    std::string rels =
        Header() +
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"" +
        std::string(strict_ ? kStrictRel : kTransitionalRel) +
        "officeDocument\" Target=\"word/document.xml\"/>";
    for (const std::string& relationship : package_relationships_) rels += relationship;
    all.push_back(FixturePart{"_rels/.rels", rels + "</Relationships>"});
  }
  for (const FixturePart& part : parts_) all.push_back(part);
  const std::string document_rels = "word/_rels/document.xml.rels";
  // Without document relationships the part is not written at all, rather than written empty.
  if (!document_relationships_.empty() && !explicit_part(document_rels) &&
      removed_.count(document_rels) == 0) {
    std::string rels =
        Header() +
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    for (const std::string& relationship : document_relationships_) rels += relationship;
    all.push_back(FixturePart{document_rels, rels + "</Relationships>"});
  }
  return all;
}

std::string PackageBuilder::Bytes() const {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  // zip_open_from_source takes over one reference and zip_close drops it. This extra one keeps the
  // buffer alive so the finished bytes can be read back, and the zip_source_free below releases
  // it.
  zip_source_keep(buffer);
  zip_t* archive = zip_open_from_source(buffer, ZIP_CREATE | ZIP_TRUNCATE, &error);
  zip_error_fini(&error);
  // Held in a local because the archive points into these strings until zip_close has run.
  const std::vector<FixturePart> parts = AllParts();
  AddAll(archive, parts);
  // The zip is actually written here, so the size and bytes can be asked of the buffer only
  // afterwards.
  if (zip_close(archive) != 0) throw std::runtime_error("zip_close");
  zip_stat_t stat;
  zip_source_stat(buffer, &stat);
  std::string bytes(static_cast<std::size_t>(stat.size), '\0');
  zip_source_open(buffer);
  zip_source_read(buffer, bytes.data(), stat.size);
  zip_source_close(buffer);
  zip_source_free(buffer);
  return bytes;
}

void PackageBuilder::WriteTo(const std::filesystem::path& path) const { WriteFile(path, Bytes()); }

// The text is escaped here because TypedProperty inserts its value as ready-made XML; only the
// name is escaped there.
std::string TextProperty(int pid, std::string_view name, std::string_view value) {
  return TypedProperty(pid, name, "<vt:lpwstr>" + Escape(value) + "</vt:lpwstr>");
}

std::string TypedProperty(int pid, std::string_view name, std::string_view value_xml) {
  return "<property fmtid=\"{D5CDD505-2E9C-101B-9397-08002B2CF9AE}\" pid=\"" + std::to_string(pid) +
         "\" name=\"" + Escape(name) + "\">" + std::string(value_xml) + "</property>";
}

std::vector<std::string> TempFolder::FileNames() const {
  std::vector<std::string> names;
  // The iterator's order is unspecified, hence the sort. It does not descend, but a subfolder is
  // listed by its own name.
  for (const auto& entry : std::filesystem::directory_iterator(path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<RawEntry> ReadRawEntries(const std::filesystem::path& path) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (archive == nullptr) throw std::runtime_error("zip_open " + path.string());
  std::vector<RawEntry> entries;
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_uint64_t index = 0; index < static_cast<zip_uint64_t>(count); ++index) {
    zip_stat_t stat;
    zip_stat_index(archive, index, 0, &stat);
    RawEntry entry;
    entry.name = stat.name;
    entry.crc = stat.crc;
    entry.size = stat.size;
    entry.compressed_size = stat.comp_size;
    entry.method = stat.comp_method;
    entry.compressed.resize(static_cast<std::size_t>(stat.comp_size));
    // ZIP_FL_COMPRESSED yields the stored bytes without inflating them, so an entry that was
    // recompressed can show up as changed even when its contents are equal.
    zip_file_t* file = zip_fopen_index(archive, index, ZIP_FL_COMPRESSED);
    if (file != nullptr) {
      zip_fread(file, entry.compressed.data(), stat.comp_size);
      zip_fclose(file);
    }
    // The local header and the central directory carry separate extra fields, so both are
    // collected, local first.
    for (zip_flags_t where : {ZIP_FL_LOCAL, ZIP_FL_CENTRAL}) {
      const zip_int16_t fields = zip_file_extra_fields_count(archive, index, where);
      // The count is -1 on error; without the clamp to 0 the cast would turn it into 65535 rounds.
      for (zip_uint16_t field = 0;
           field < static_cast<zip_uint16_t>(std::max<zip_int16_t>(fields, 0)); ++field) {
        zip_uint16_t id = 0;
        zip_uint16_t length = 0;
        const zip_uint8_t* data =
            zip_file_extra_field_get(archive, index, field, &id, &length, where);
        // Field 10 holding the bytes ab is added as 10:ab; with its semicolon. The data may itself
        // contain these separators, so the string is for comparing, not for parsing.
        entry.extra_fields += std::to_string(id) + ":";
        if (data != nullptr) entry.extra_fields.append(reinterpret_cast<const char*>(data), length);
        entry.extra_fields += ";";
      }
    }
    entries.push_back(std::move(entry));
  }
  // Closes the archive without writing anything back.
  zip_discard(archive);
  return entries;
}

std::optional<std::string> ReadEntry(const std::filesystem::path& path, std::string_view name) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (archive == nullptr) throw std::runtime_error("zip_open " + path.string());
  std::optional<std::string> contents;
  const std::string wanted(name);
  zip_stat_t stat;
  // A name that is not found leaves contents empty, which the caller sees as nullopt; an entry
  // that exists but has no bytes gives an empty string instead.
  if (zip_stat(archive, wanted.c_str(), 0, &stat) == 0) {
    zip_file_t* file = zip_fopen(archive, wanted.c_str(), 0);
    if (file != nullptr) {
      contents.emplace(static_cast<std::size_t>(stat.size), '\0');
      const zip_int64_t got = zip_fread(file, contents->data(), stat.size);
      // libzip checks the CRC on the read that meets the end of the entry.
      char extra = 0;
      const zip_int64_t more = zip_fread(file, &extra, 1);
      zip_fclose(file);
      // After the full size has been read, more is 0 at a proper end, 1 if the entry runs on, and
      // -1 if the check fails.
      if (got != static_cast<zip_int64_t>(stat.size) || more != 0) {
        zip_discard(archive);
        throw std::runtime_error("entry " + wanted + " of " + path.string() +
                                 " does not read back whole (size or CRC)");
      }
    }
  }
  zip_discard(archive);
  return contents;
}

// Names come from the raw entries, so a name that occurs twice is listed twice.
std::vector<std::string> EntryNames(const std::filesystem::path& path) {
  std::vector<std::string> names;
  for (const RawEntry& entry : ReadRawEntries(path)) names.push_back(entry.name);
  return names;
}

namespace {

// Writes little-endian whatever the host: 0xFFFE becomes FE FF. It overwrites in place, so the
// string must already reach past at + 1.
void PutU16(std::string& bytes, std::size_t at, std::uint16_t value) {
  bytes[at] = static_cast<char>(value & 0xFF);
  bytes[at + 1] = static_cast<char>(value >> 8);
}
void PutU32(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i)
    bytes[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

// The header fills the first 512 bytes, so sector n starts at (1 + n) * 512. One stream needs 2 +
// 8 = 10 sectors, which makes 11 * 512 = 5632 bytes. The single directory sector holds four
// entries of 128 bytes, the root among them, so only the first three streams are listed.
std::string CompoundFileBytes(const std::vector<std::u16string>& streams, bool word_template) {
  constexpr std::size_t kSector = 512;
  constexpr std::uint32_t kEnd = 0xFFFFFFFE;
  constexpr std::uint32_t kFree = 0xFFFFFFFF;
  constexpr std::uint32_t kStreamSectors = 8;  // 4096 bytes: a regular, not a mini, stream
  // Sector 0 the FAT, sector 1 the directory, then kStreamSectors per stream.
  const std::size_t sectors = 2 + kStreamSectors * streams.size();
  std::string bytes((1 + sectors) * kSector, '\0');
  const unsigned char signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  for (std::size_t i = 0; i < 8; ++i) bytes[i] = static_cast<char>(signature[i]);
  PutU16(bytes, 0x18, 0x3E);
  PutU16(bytes, 0x1A, 3);
  PutU16(bytes, 0x1C, 0xFFFE);
  // Sector size as a power of two: 1 << 9 is 512 and must agree with kSector.
  PutU16(bytes, 0x1E, 9);
  PutU16(bytes, 0x20, 6);
  // One FAT sector, and on the next line the directory's first sector, 1; both must match the
  // layout above.
  PutU32(bytes, 0x2C, 1);
  PutU32(bytes, 0x30, 1);
  // Streams shorter than this belong in the mini stream; those here are exactly 8 * 512 = 4096
  // bytes, so no mini FAT is needed.
  PutU32(bytes, 0x38, 4096);
  PutU32(bytes, 0x3C, kEnd);
  PutU32(bytes, 0x44, kEnd);
  // The list of FAT sectors: its first slot names sector 0 and the other 108 are unused. It ends
  // at 0x4C + 4 * 109 = 512, just where the header does.
  PutU32(bytes, 0x4C, 0);
  for (std::size_t i = 1; i < 109; ++i) PutU32(bytes, 0x4C + 4 * i, kFree);
  const std::size_t fat = kSector;
  // Every sector starts out free; then sector 0 is marked as the FAT itself and sector 1 as a
  // directory chain of one sector.
  for (std::size_t i = 0; i < kSector / 4; ++i) PutU32(bytes, fat + 4 * i, kFree);
  PutU32(bytes, fat, 0xFFFFFFFD);
  PutU32(bytes, fat + 4, kEnd);
  const std::size_t directory = 2 * kSector;
  const auto put_entry = [&](std::size_t slot, std::u16string_view name, std::uint8_t type,
                             std::uint32_t start, std::uint32_t size) {
    const std::size_t at = directory + slot * 128;
    for (std::size_t i = 0; i < name.size(); ++i) PutU16(bytes, at + 2 * i, name[i]);
    // The length is in bytes and counts the terminating zero, which the zero-filled buffer
    // supplies: WordDocument gives 2 * 13 = 26. The name has 64 bytes before this field, so it may
    // have at most 31 characters.
    PutU16(bytes, at + 0x40, static_cast<std::uint16_t>(2 * (name.size() + 1)));
    bytes[at + 0x42] = static_cast<char>(type);
    // Both sibling links and the child link are left empty, so streams are found by going through
    // the directory slots, not by walking down from the root.
    PutU32(bytes, at + 0x44, kFree);
    PutU32(bytes, at + 0x48, kFree);
    PutU32(bytes, at + 0x4C, kFree);
    PutU32(bytes, at + 0x74, start);
    PutU32(bytes, at + 0x78, size);
  };
  put_entry(0, u"Root Entry", 5, kEnd, 0);
  for (std::size_t s = 0; s < streams.size() && s < 3; ++s) {
    // Streams start at sectors 2, 10 and 18. The first one's chain runs 2, 3 and so on to 9, whose
    // FAT entry is the end mark.
    const auto first = static_cast<std::uint32_t>(2 + kStreamSectors * s);
    for (std::uint32_t k = 0; k < kStreamSectors; ++k) {
      PutU32(bytes, fat + 4 * (first + k), k + 1 == kStreamSectors ? kEnd : first + k + 1);
    }
    put_entry(s + 1, streams[s], 2, first, kStreamSectors * kSector);
    if (streams[s] == u"WordDocument") {
      // The extra 1 skips the header: with first equal to 2 the block starts at byte 1536.
      const std::size_t fib = (1 + first) * kSector;
      PutU16(bytes, fib, 0xA5EC);
      PutU16(bytes, fib + 2, 0x00C1);
      PutU16(bytes, fib + 0x0A, word_template ? 0x0001 : 0x0000);
    }
  }
  return bytes;
}

std::string ZipWithDuplicateNames() {
  PackageBuilder builder = PackageBuilder::Document();
  builder.Part("word/documenX.xml", "<x/>");
  std::string bytes = builder.Bytes();
  // The name stands in the local header and in the central directory: rename both.
  for (std::size_t at = bytes.find("word/documenX.xml"); at != std::string::npos;
       at = bytes.find("word/documenX.xml", at)) {
    // Index 12 is the X. Once it is changed the name no longer matches here, so searching again
    // from the same position moves on.
    bytes[at + 12] = 't';
  }
  return bytes;
}

std::string WithCrcFlipped(std::string zip, std::string_view entry) {
  // Reads a little-endian value; the casts to unsigned char keep bytes of 0x80 and above from
  // turning negative.
  const auto u16 = [&](std::size_t at) {
    return static_cast<std::size_t>(static_cast<unsigned char>(zip[at]) |
                                    (static_cast<unsigned char>(zip[at + 1]) << 8));
  };
  constexpr std::string_view kCentralHeader = "PK\x01\x02";
  for (std::size_t at = zip.find(kCentralHeader); at != std::string::npos;
       at = zip.find(kCentralHeader, at + 4)) {
    // Name length at 28, the name at 46, the CRC at 16.
    if (at + 46 > zip.size() || zip.compare(at + 46, u16(at + 28), entry) != 0) continue;
    // The CRC is little-endian at 16 to 19, so the top bit of byte 18 is its bit 23. The local
    // header keeps the old value.
    zip[at + 18] = static_cast<char>(zip[at + 18] ^ 0x80);
    return zip;
  }
  // A name that matches nothing fails loudly instead of handing back an undamaged zip.
  throw std::runtime_error("no central directory entry " + std::string(entry));
}

// A file that cannot be opened reads as an empty string, the same as an empty file. Binary mode
// keeps the bytes free of line-end translation.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Replaces whatever the file held; the length is explicit, so zero bytes inside the contents are
// written too.
void WriteFile(const std::filesystem::path& path, std::string_view contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
}

}  // namespace engine::testing
