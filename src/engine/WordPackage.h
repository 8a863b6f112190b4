#pragma once

// One Word document as the engine edits it: its package, its custom properties (read at
// open), its story parts (read when fields are first counted or updated), and the save that
// writes only what changed. It knows nothing of lock files or of the Word interface.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/DocumentStories.h"
#include "engine/core/Limits.h"
#include "engine/core/Xml.h"
#include "engine/opc/CustomProperties.h"
#include "engine/opc/Package.h"
#include "io/FileSystem.h"
#include "io/InPlaceSave.h"
#include "word/Automation.h"
#include "word/Error.h"

namespace engine {

struct PackageSettings {
  Limits limits;
  int deflate_level = 1;  // for rewritten parts: 1 is several times faster than 6 and the
                          // parts we rewrite are a small share of a document
  bool remove_abandoned_temps = true;              // see EngineOptions
  FolderSync folder_sync = FolderSync::kEachSave;  // of Save; see EngineOptions
  Notice notice;                                   // see EngineOptions
  CopyTidy copy_tidy = CopyTidy::kLeave;           // of Open; see RecoverCutSave
};

class WordPackage {
 public:
  // Opens the document at path: symlinks resolved, the file's version remembered for the
  // save. display_name names it in errors.
  [[nodiscard]] static word::Result<std::unique_ptr<WordPackage>> Open(
      FileSystem& fs, const PackageSettings& settings, const std::string& path,
      std::string display_name);
  // A new document without a file, from the template (or document) at template_path: the
  // main part becomes a document's, macros are dropped, the template is attached.
  [[nodiscard]] static word::Result<std::unique_ptr<WordPackage>> FromTemplate(
      FileSystem& fs, const PackageSettings& settings, const std::string& template_path,
      std::string display_name);
  // A new blank document without a file.
  [[nodiscard]] static word::Result<std::unique_ptr<WordPackage>> Blank(
      FileSystem& fs, const PackageSettings& settings, std::string display_name);

  // The file the document was read from, symlinks resolved ("" for a new document; the
  // template's path for one made from a template is in template_path()).
  const std::string& real_path() const { return real_path_; }
  const std::string& template_path() const { return template_path_; }
  Package& package() { return *package_; }

  [[nodiscard]] word::Result<word::PropertyValue> GetProperty(std::string_view key) const;
  [[nodiscard]] word::Status SetProperty(std::string_view key, const word::PropertyValue& value);
  [[nodiscard]] word::Status AddProperty(std::string_view key, word::LinkToContent link,
                                         int type_code, const word::PropertyValue& value);
  // The properties' names in the part's order (empty when the document has none).
  std::vector<std::string> PropertyNames() const;

  [[nodiscard]] word::Result<int> FieldCount();
  // Updates field index; fails for an index out of range and for a field naming a property
  // the document lacks (its result is kept).
  [[nodiscard]] word::Status UpdateField(int index);
  // The instruction of field index ("DOCPROPERTY тема \* Upper"), for diagnostics.
  [[nodiscard]] word::Result<std::string> FieldInstruction(int index);
  // Every field in FieldCount's order as word::Document::FieldAudit reports it.
  [[nodiscard]] word::Result<std::vector<word::FieldReport>> FieldAudit();
  // The story parts in field order (parses them on first use).
  [[nodiscard]] word::Result<std::vector<std::string>> StoryParts();

  bool HasChanges() const;
  // Whether the document has a file and it is the one info describes (same device, inode).
  bool ReadsFile(const FileInfo& info) const;
  // Writes the changes over the file the document was read from, atomically: a file another
  // program changed or replaced since, refused (even with nothing to write); nothing changed,
  // nothing written.
  [[nodiscard]] word::Status Save();
  // Writes the whole document to path through the same atomic commit as Save: with
  // kNoReplace a file there fails it (FileExists), with kReplace a file there is replaced
  // whatever its version and keeps its owner, group, mode, ACL and extended attributes; a
  // new file gets permissions less the umask. After success the document reads that file,
  // and later saves go there. Errors name the document as before.
  [[nodiscard]] word::Status SaveAs(const std::string& path, RenameMode mode, mode_t permissions);

 private:
  WordPackage(FileSystem& fs, const PackageSettings& settings, std::string display_name);
  [[nodiscard]] word::Status LoadProperties();
  [[nodiscard]] word::Status LoadStories();
  [[nodiscard]] word::Status AttachTemplate(const std::string& template_path);
  [[nodiscard]] word::Status DropMacros();
  [[nodiscard]] word::Status Commit(const SaveTarget& target);

  FileSystem& fs_;
  PackageSettings settings_;
  std::string display_name_;
  std::string real_path_;
  std::string template_path_;
  std::unique_ptr<Package> package_;
  std::optional<CustomProperties> properties_;
  std::unique_ptr<DocumentStories> stories_;
  // Other XML parts the engine edited (settings.xml of a document made from a template).
  std::map<std::string, std::unique_ptr<XmlPart>> edited_parts_;
};

}  // namespace engine
