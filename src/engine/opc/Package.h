#pragma once

// A Word package: the zip archive seen through its content types and relationships. Opening
// reads the zip directory, [Content_Types].xml, _rels/.rels and nothing else; it tells a
// Word document or template (Transitional or Strict, with or without macros) from anything
// else, a legacy .doc/.dot or an encrypted package included.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Limits.h"
#include "engine/opc/ContentTypes.h"
#include "engine/opc/Relationships.h"
#include "engine/zip/ZipArchive.h"
#include "io/FileSystem.h"
#include "word/Error.h"

namespace engine {

enum class DocumentKind { kDocument, kMacroDocument, kTemplate, kMacroTemplate };
enum class Conformance { kTransitional, kStrict };

class Package {
 public:
  // Opens the file at path; display_name names it in errors.
  [[nodiscard]] static word::Result<std::unique_ptr<Package>> OpenFile(FileSystem& fs,
                                                                       const Limits& limits,
                                                                       const std::string& path,
                                                                       std::string display_name);
  // Opens a package held in memory.
  [[nodiscard]] static word::Result<std::unique_ptr<Package>> OpenMemory(FileSystem& fs,
                                                                         const Limits& limits,
                                                                         std::string bytes,
                                                                         std::string display_name);

  ZipArchive& archive() { return *archive_; }
  const ZipArchive& archive() const { return *archive_; }
  DocumentKind kind() const { return kind_; }
  Conformance conformance() const { return conformance_; }
  // The main document part ("word/document.xml" as a rule).
  const std::string& main_part() const { return main_part_; }
  ContentTypes& content_types() { return content_types_; }
  Relationships& package_relationships() { return *relationships_.at(""); }

  // The custom properties part's entry name, or nullopt when the package has none.
  const std::optional<std::string>& custom_part() const { return custom_part_; }
  // Creates the custom properties part's place: a relationship from the package (a fresh
  // Id, or the existing one whose part is missing or lies outside the package, retargeted)
  // and its content type. Returns its name.
  std::string DeclareCustomPart();

  // The entry of a part, or nullptr.
  const ZipEntry* FindPart(std::string_view part_name) const;
  // Inflates a part within the limits.
  [[nodiscard]] word::Result<std::string> ReadPart(const ZipEntry& entry, SizeLimitKind kind) const;
  // The relationships of a part ("" for the package), read on first use; a part without
  // relationships gets an empty set.
  [[nodiscard]] word::Result<Relationships*> RelationshipsOf(const std::string& part_name);

  // Changes the main part's content type (a template becoming a document).
  void SetMainContentType(std::string_view content_type, DocumentKind kind);
  // Removes a part, its content type override and its relationships part at the next save.
  void RemovePart(const std::string& part_name);

  // The changed content types, relationships and removed parts, for a save. A new
  // relationships part gets its content type first.
  void CollectChanges(std::vector<ZipChange>& changes);
  bool HasChanges() const;
  // Forgets the changes once a save has written them.
  void MarkSaved();

 private:
  Package(std::unique_ptr<ZipArchive> archive, std::string display_name);
  [[nodiscard]] word::Status Load();

  std::unique_ptr<ZipArchive> archive_;
  std::string display_name_;
  DocumentKind kind_ = DocumentKind::kDocument;
  Conformance conformance_ = Conformance::kTransitional;
  std::string main_part_;
  ContentTypes content_types_;
  std::map<std::string, std::unique_ptr<Relationships>> relationships_;
  std::optional<std::string> custom_part_;
  std::optional<std::string> custom_relationship_id_;
  bool custom_relationship_external_ = false;  // the relationship points outside the package
  std::vector<std::string> removed_parts_;
};

}  // namespace engine
