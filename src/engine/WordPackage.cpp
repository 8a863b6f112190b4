/*
 * Holds one Word document in memory: the package plus the parts it edits, namely custom
 * properties, the stories with their fields, and settings. A document comes from a file, from a
 * template or from a blank, and only the first has a path to save to at once. Properties are read
 * on opening, stories at the first call that needs fields, and updated fields take the property
 * values of that moment. Edits stay in these objects until Commit collects them as part
 * replacements, writes the archive and then marks everything saved.
 */
#include "engine/WordPackage.h"

#include <cerrno>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "engine/BlankDocument.h"
#include "engine/opc/OpcNames.h"
#include "io/InPlaceSave.h"
#include "word/Errors.h"

namespace engine {
namespace {

// The settings elements that come before w:attachedTemplate, in the schema's order; Word
// refuses a settings part whose children are out of order.
constexpr std::string_view kBeforeAttachedTemplate[] = {
    "writeProtection",
    "view",
    "zoom",
    "removePersonalInformation",
    "removeDateAndTime",
    "doNotDisplayPageBoundaries",
    "displayBackgroundShape",
    "printPostScriptOverText",
    "printFractionalCharacterWidth",
    "printFormsData",
    "embedTrueTypeFonts",
    "embedSystemFonts",
    "saveSubsetFonts",
    "saveFormsData",
    "mirrorMargins",
    "alignBordersAndEdges",
    "bordersDoNotSurroundHeader",
    "bordersDoNotSurroundFooter",
    "gutterAtTop",
    "hideSpellingErrors",
    "hideGrammaticalErrors",
    "activeWritingStyle",
    "proofState",
    "formsDesign",
};

// Takes the name without its prefix. A name not in the list, such as an extension element, gives
// false and so does not move the place where attachedTemplate is inserted.
bool ComesBeforeAttachedTemplate(std::string_view local) {
  for (std::string_view name : kBeforeAttachedTemplate) {
    if (name == local) return true;
  }
  return false;
}

// The relationship types DropMacros removes from the main part, together with what they lead to.
constexpr std::string_view kMacroRelationships[] = {
    opc::kVbaProject, opc::kVbaData, opc::kKeyMapCustomizations, opc::kAttachedToolbars};

// A file: URI of an absolute path, percent-encoding every byte outside the unreserved set.
std::string FileUri(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                            (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                            c == '~' || c == '/';
    if (unreserved) {
      uri += c;
    } else {
      uri += '%';
      uri += kHex[byte >> 4];
      uri += kHex[byte & 0xF];
    }
  }
  return uri;
}

// The two conformance classes differ only in the prefix, so one last word such as "settings"
// serves both.
std::string RelationshipType(Conformance conformance, std::string_view last) {
  const std::string_view prefix = conformance == Conformance::kStrict
                                      ? opc::kStrictRelationshipPrefix
                                      : opc::kTransitionalRelationshipPrefix;
  return std::string(prefix) + std::string(last);
}

}  // namespace

// Leaves package_ unset. The makers below fill it before they return a document, and the other
// methods use it without a check.
WordPackage::WordPackage(FileSystem& fs, const PackageSettings& settings, std::string display_name)
    : fs_(fs), settings_(settings), display_name_(std::move(display_name)) {}

word::Result<std::unique_ptr<WordPackage>> WordPackage::Open(FileSystem& fs,
                                                             const PackageSettings& settings,
                                                             const std::string& path,
                                                             std::string display_name) {
  SysResult<std::string> real = fs.RealPath(path);
  if (!real) return word::Fail(word::FromErrno(real.error(), path));
  // A save renames over the name the folder lists, so that a case-blind disk keeps its case.
  *real = SpelledAsListed(*real);
  // An in-place save cut midway is finished before anything reads the document.
  if (word::Status recovered =
          RecoverCutSave(fs, *real, display_name, settings.notice, settings.copy_tidy);
      !recovered) {
    return word::Fail(recovered.error());
  }
  std::unique_ptr<WordPackage> document(new WordPackage(fs, settings, std::move(display_name)));
  // The name is read back from the document because display_name was moved into it above. The
  // recovery step needs the name too and so comes before that move.
  word::Result<std::unique_ptr<Package>> package =
      Package::OpenFile(fs, settings.limits, *real, document->display_name_);
  if (!package) return word::Fail(package.error());
  document->package_ = std::move(*package);
  document->real_path_ = std::move(*real);
  // Properties are parsed at once, so a damaged part refuses the open instead of surprising a
  // later call.
  if (word::Status loaded = document->LoadProperties(); !loaded) return word::Fail(loaded.error());
  return document;
}

// The template is only read: its path goes to template_path_, and real_path_ stays empty, so Save
// refuses until a SaveAs. Errors from opening the package name the template file, as the new
// document's name would tell the user nothing about it.
word::Result<std::unique_ptr<WordPackage>> WordPackage::FromTemplate(
    FileSystem& fs, const PackageSettings& settings, const std::string& template_path,
    std::string display_name) {
  SysResult<std::string> real = fs.RealPath(template_path);
  if (!real) return word::Fail(word::FromErrno(real.error(), template_path));
  std::unique_ptr<WordPackage> document(new WordPackage(fs, settings, std::move(display_name)));
  word::Result<std::unique_ptr<Package>> package =
      Package::OpenFile(fs, settings.limits, *real, FileNameOf(template_path));
  if (!package) return word::Fail(package.error());
  document->package_ = std::move(*package);
  document->template_path_ = std::move(*real);
  if (word::Status loaded = document->LoadProperties(); !loaded) return word::Fail(loaded.error());

  // The kind is kept in a variable because SetMainContentType changes it while the tests below
  // need the original. A macro template passes all three steps: macros dropped, type changed,
  // template attached. A macro document passes the first two, a template the last two, and a plain
  // document none.
  const DocumentKind kind = document->package_->kind();
  if (kind == DocumentKind::kMacroTemplate || kind == DocumentKind::kMacroDocument) {
    if (word::Status dropped = document->DropMacros(); !dropped) return word::Fail(dropped.error());
  }
  if (kind != DocumentKind::kDocument) {
    document->package_->SetMainContentType(opc::kDocumentMain, DocumentKind::kDocument);
  }
  if (kind == DocumentKind::kTemplate || kind == DocumentKind::kMacroTemplate) {
    if (word::Status attached = document->AttachTemplate(document->template_path_); !attached) {
      return word::Fail(attached.error());
    }
  }
  return document;
}

// Properties are not loaded here, so the first AddProperty creates them. The empty template_path_
// is how HandOver recognises a blank document.
word::Result<std::unique_ptr<WordPackage>> WordPackage::Blank(FileSystem& fs,
                                                              const PackageSettings& settings,
                                                              std::string display_name) {
  word::Result<std::string> bytes = BlankDocumentBytes();
  if (!bytes) return word::Fail(bytes.error());
  std::unique_ptr<WordPackage> document(new WordPackage(fs, settings, std::move(display_name)));
  word::Result<std::unique_ptr<Package>> package =
      Package::OpenMemory(fs, settings.limits, std::move(*bytes), document->display_name_);
  if (!package) return word::Fail(package.error());
  document->package_ = std::move(*package);
  return document;
}

word::Status WordPackage::LoadProperties() {
  const std::optional<std::string>& part = package_->custom_part();
  // Having no custom part is normal. An empty properties_ then stands for a document without
  // properties, and the property calls test for it.
  if (!part) return {};
  const ZipEntry* entry = package_->FindPart(*part);
  word::Result<std::string> bytes = package_->ReadPart(*entry, SizeLimitKind::kPropertiesPart);
  if (!bytes) return word::Fail(bytes.error());
  word::Result<CustomProperties> properties =
      CustomProperties::Parse(std::move(*bytes), settings_.limits);
  if (!properties) return word::Fail(properties.error());
  properties_ = std::move(*properties);
  return {};
}

// Cuts each macro relationship of the main part, the part it leads to and the parts that one
// points to directly. It goes no deeper than that one level.
word::Status WordPackage::DropMacros() {
  const std::string& main = package_->main_part();
  word::Result<Relationships*> relationships = package_->RelationshipsOf(main);
  if (!relationships) return word::Fail(relationships.error());
  for (const Relationship& relationship : (*relationships)->All()) {
    bool macro = false;
    for (std::string_view type : kMacroRelationships) macro = macro || relationship.type == type;
    if (!macro) continue;
    (*relationships)->Remove(relationship.id);
    // An external target is not a part of the package, so removing the relationship is all there
    // is to do.
    if (relationship.external) continue;
    const std::string part = ResolveTarget(main, relationship.target);
    // The part may be absent, for instance when an earlier relationship led to the same one and it
    // is already gone.
    if (package_->FindPart(part) == nullptr) continue;
    word::Result<Relationships*> own = package_->RelationshipsOf(part);
    if (!own) return word::Fail(own.error());
    // The targets are copied out before the part is removed, so that nothing is read through own
    // afterwards.
    std::vector<std::string> dependents;
    for (const Relationship& dependent : (*own)->All()) {
      if (!dependent.external) dependents.push_back(ResolveTarget(part, dependent.target));
    }
    package_->RemovePart(part);
    for (const std::string& dependent : dependents) package_->RemovePart(dependent);
  }
  return {};
}

// Points the settings part at the template: an attachedTemplate element carries a relationship id,
// and the relationship carries the file URI. A document without settings is left as it is and
// counts as a success.
word::Status WordPackage::AttachTemplate(const std::string& template_path) {
  const std::string& main = package_->main_part();
  word::Result<Relationships*> relationships = package_->RelationshipsOf(main);
  if (!relationships) return word::Fail(relationships.error());
  const Conformance conformance = package_->conformance();
  // Both spellings of the type are accepted when searching, while the relationship added below
  // uses the one of the document's own conformance.
  std::optional<Relationship> settings_relationship =
      (*relationships)
          ->FindByType({RelationshipType(Conformance::kTransitional, "settings"),
                        RelationshipType(Conformance::kStrict, "settings")},
                       TargetMode::kInternal);
  if (!settings_relationship) return {};
  const ZipEntry* entry = package_->FindPart(ResolveTarget(main, settings_relationship->target));
  if (entry == nullptr) return {};  // no settings to attach the template in
  const std::string settings_part = entry->name;
  word::Result<std::string> bytes = package_->ReadPart(*entry, SizeLimitKind::kPart);
  if (!bytes) return word::Fail(bytes.error());
  auto parsed = ParseXml(std::move(*bytes));
  if (!parsed) {
    if (parsed.error().problem == XmlProblem::kOutOfMemory) return word::Fail(word::OutOfMemory());
    return word::Fail(word::DamagedPackage(
        display_name_, "часть «" + settings_part + "»: " + parsed.error().detail));
  }
  std::unique_ptr<XmlPart> settings = std::move(*parsed);
  word::Result<Relationships*> settings_relationships = package_->RelationshipsOf(settings_part);
  if (!settings_relationships) return word::Fail(settings_relationships.error());

  pugi::xml_node root = settings->doc.document_element();
  const std::string_view relationships_namespace = conformance == Conformance::kStrict
                                                       ? opc::kRelationshipsNamespaceStrict
                                                       : opc::kRelationshipsNamespace;
  std::string r_prefix;
  // An empty prefix means the namespace is the default one. That does not help here, because an
  // attribute without a prefix belongs to no namespace, so the id attribute needs a named prefix.
  if (!FindPrefix(root, relationships_namespace, r_prefix) || r_prefix.empty()) {
    r_prefix = "r";
    // The prefix "r" may already be bound to something else, and binding it anew would change what
    // existing names mean. The search then goes on with "r2", "r3" and so on until one is unbound.
    for (int number = 2; !LookupNamespace(root, r_prefix).empty(); ++number) {
      r_prefix = "r" + std::to_string(number);
    }
    root.append_attribute(("xmlns:" + r_prefix).c_str()) =
        std::string(relationships_namespace).c_str();
  }
  const std::string uri = FileUri(template_path);
  const std::string type = RelationshipType(conformance, "attachedTemplate");

  pugi::xml_node attached;
  pugi::xml_node last_before;
  // One pass finds both an existing attachedTemplate and the last element that must precede it.
  // With zoom, proofState and defaultTabStop as children, last_before ends at proofState, and a
  // new element goes between it and defaultTabStop.
  for (pugi::xml_node child : root.children()) {
    if (child.type() != pugi::node_element) continue;
    if (LocalName(child) == "attachedTemplate") attached = child;
    if (ComesBeforeAttachedTemplate(LocalName(child))) last_before = child;
  }
  std::string id;
  if (attached) {
    pugi::xml_attribute current = AttributeNs(attached, "id", relationships_namespace);
    if (current) {
      // The id counts only if a relationship really bears it. A dangling one leaves id empty, and
      // a new relationship is made below.
      for (const Relationship& relationship : (*settings_relationships)->All()) {
        if (relationship.id == current.value()) id = relationship.id;
      }
    }
    if (!id.empty()) {
      (*settings_relationships)->SetTarget(id, uri, TargetMode::kExternal);
    } else {
      // The stale attribute is removed before the new one is added, since two id attributes of one
      // namespace on an element are not valid XML, even under different prefixes.
      id = (*settings_relationships)->Add(type, uri, TargetMode::kExternal);
      if (current) attached.remove_attribute(current);
      attached.append_attribute((r_prefix + ":id").c_str()) = id.c_str();
    }
  } else {
    // The new element takes the root's prefix to land in the same namespace: "w:settings" leads to
    // "w:attachedTemplate", and a root without a prefix to the bare name.
    const std::string_view word_prefix = PrefixOf(root.name());
    const std::string name =
        word_prefix.empty() ? "attachedTemplate" : std::string(word_prefix) + ":attachedTemplate";
    // With no predecessor present, the element has to be the first child to keep the order.
    attached = last_before ? root.insert_child_after(name.c_str(), last_before)
                           : root.prepend_child(name.c_str());
    id = (*settings_relationships)->Add(type, uri, TargetMode::kExternal);
    attached.append_attribute((r_prefix + ":id").c_str()) = id.c_str();
  }
  // Storing the part makes HasChanges true and has Commit write it. Every early return comes
  // before the first edit, so a failed or skipped attach leaves no half-edited settings behind.
  edited_parts_[settings_part] = std::move(settings);
  return {};
}

word::Result<word::PropertyValue> WordPackage::GetProperty(std::string_view key) const {
  // A document without the part answers just as one that lacks this key.
  if (!properties_) return word::Fail(word::PropertyNotFound(key));
  return properties_->Get(key);
}

word::Status WordPackage::SetProperty(std::string_view key, const word::PropertyValue& value) {
  // Setting changes existing properties only; a new one has to go through AddProperty, which can
  // create the part.
  if (!properties_) return word::Fail(word::PropertyNotFound(key));
  return properties_->Set(key, value);
}

word::Status WordPackage::AddProperty(std::string_view key, word::LinkToContent link, int type_code,
                                      const word::PropertyValue& value) {
  if (properties_) return properties_->Add(key, link, type_code, value);
  // The part is created only once a property really goes into it.
  CustomProperties created =
      CustomProperties::CreateEmpty(package_->conformance(), settings_.limits);
  // The new set stays local until Add accepts the property. A refused one leaves properties_ empty
  // and the package undeclared, so the document does not count as changed.
  if (word::Status added = created.Add(key, link, type_code, value); !added) return added;
  properties_ = std::move(created);
  // This has to go together with filling properties_: Commit dereferences the package's
  // custom_part() as soon as the properties report a change.
  package_->DeclareCustomPart();
  return {};
}

std::vector<std::string> WordPackage::PropertyNames() const {
  return properties_ ? properties_->Names() : std::vector<std::string>();
}

// The result is kept for the life of the document, and a failed load is tried again at the next
// call. A document whose fields are never asked for skips this parsing, and Commit then has no
// stories to collect.
word::Status WordPackage::LoadStories() {
  if (stories_) return {};
  word::Result<std::unique_ptr<DocumentStories>> stories =
      DocumentStories::Load(*package_, display_name_);
  if (!stories) return word::Fail(stories.error());
  stories_ = std::move(*stories);
  return {};
}

word::Result<int> WordPackage::FieldCount() {
  if (word::Status loaded = LoadStories(); !loaded) return word::Fail(loaded.error());
  return stories_->FieldCount();
}

word::Status WordPackage::UpdateField(int index) {
  if (word::Status loaded = LoadStories(); !loaded) return word::Fail(loaded.error());
  // Indexes start at 0: with 5 fields, 0 to 4 pass, while -1 and 5 are refused. The check must
  // come after loading, because the count is unknown before.
  if (index < 0 || index >= stories_->FieldCount()) {
    return word::Fail(word::FieldIndexOutOfRange(index, stories_->FieldCount()));
  }
  // The lookup reads properties_ at the time of the update, so a property has to be set before the
  // field is updated for its new value to appear.
  const PropertyLookup lookup =
      [this](std::string_view name) -> std::optional<word::PropertyValue> {
    if (!properties_) return std::nullopt;
    return properties_->Lookup(name);
  };
  // An unknown property is the only outcome reported as an error; any other value of FieldUpdate
  // counts as success.
  if (stories_->Update(index, lookup) == FieldUpdate::kUnknownProperty) {
    return word::Fail(word::UnknownPropertyInField(index, stories_->Instruction(index)));
  }
  return {};
}

word::Result<std::string> WordPackage::FieldInstruction(int index) {
  if (word::Status loaded = LoadStories(); !loaded) return word::Fail(loaded.error());
  if (index < 0 || index >= stories_->FieldCount()) {
    return word::Fail(word::FieldIndexOutOfRange(index, stories_->FieldCount()));
  }
  return stories_->Instruction(index);
}

namespace {

word::FieldHold HoldOf(FieldHoldReason reason) {
  // There is no default case, so a compiler that warns about switches can point out a reason added
  // later. The return after the switch covers values outside the enumeration.
  switch (reason) {
    case FieldHoldReason::kNone:
      return word::FieldHold::kNone;
    case FieldHoldReason::kLocked:
      return word::FieldHold::kLocked;
    case FieldHoldReason::kDeleted:
      return word::FieldHold::kDeleted;
    case FieldHoldReason::kNeverEnds:
      return word::FieldHold::kNeverEnds;
    case FieldHoldReason::kResultOutsideRuns:
      return word::FieldHold::kResultOutsideRuns;
  }
  return word::FieldHold::kNone;
}

}  // namespace

// Gives one report per field as the reader sees it, which can be fewer than FieldCount, because
// two written copies of a field share a report. Each report keeps the field's number as its index,
// and that is the number UpdateField takes.
word::Result<std::vector<word::FieldReport>> WordPackage::FieldAudit() {
  if (word::Status loaded = LoadStories(); !loaded) return word::Fail(loaded.error());
  // Many fields name the same few properties: each name is looked up (case-folded) once.
  struct Found {
    std::optional<std::string> stored_name;
    std::optional<word::PropertyValue> value;
  };
  // References to elements of an unordered_map survive later insertions, so find can return one.
  // The key is the name as the field spells it, so two spellings that differ in case take one
  // lookup each.
  std::unordered_map<std::string, Found> found;
  const auto find = [&](std::string_view name) -> const Found& {
    // The entry is inserted even when the document has no properties or lacks this one, so a miss
    // is remembered too.
    auto [at, added] = found.try_emplace(std::string(name));
    if (added && properties_) {
      at->second = {properties_->StoredName(name), properties_->Lookup(name)};
    }
    return at->second;
  };
  const PropertyLookup lookup = [&](std::string_view name) { return find(name).value; };
  const std::vector<ListedField> listed = stories_->List(lookup);
  std::vector<word::FieldReport> reports;
  // Maps a field number to its place in reports, or to -1 while it has none. If field 2 of four is
  // a copy of field 1, this ends as 0, 1, 1, 2, and field 3 sits in the report at place 2 with
  // index 3.
  std::vector<int> report_of(listed.size(), -1);  // by field number
  for (std::size_t i = 0; i < listed.size(); ++i) {
    const FieldListing& field = listed[i].listing;
    // A negative copy_of means the field is no copy. If the original has no report yet, the field
    // gets one of its own instead of being lost.
    if (field.copy_of >= 0 && report_of[static_cast<std::size_t>(field.copy_of)] >= 0) {
      // The other branch of a text box: one field written twice. A refresh writes both, so
      // the field is as stale as its staler copy and held when either copy is.
      word::FieldReport& twin =
          reports[static_cast<std::size_t>(report_of[static_cast<std::size_t>(field.copy_of)])];
      ++twin.copies;
      twin.results.push_back(field.result);
      twin.current = twin.current && field.current;
      // The first hold found stays. If the first copy is free and current but the second is
      // locked, the report becomes locked, loses its refreshed text and stops being current.
      if (twin.hold == word::FieldHold::kNone && field.hold != FieldHoldReason::kNone) {
        twin.hold = HoldOf(field.hold);
        twin.refreshed.reset();
        twin.current = false;
      }
      // The copy points to the shared report too, so a further field that names this one as its
      // original still finds it.
      report_of[i] = report_of[static_cast<std::size_t>(field.copy_of)];
      continue;
    }
    word::FieldReport report;
    report.index = static_cast<int>(i);
    report.story = listed[i].story->kind;
    report.uses = listed[i].story->uses;
    report.part = listed[i].story->part_name;
    report.in_text_box = field.in_text_box;
    report.instruction = field.instruction;
    report.kind = field.parsed.kind;
    report.property = field.parsed.argument;
    // Only a field that names a document property is looked up; for others the stored name and
    // value stay empty. The stored name can differ in case from the one in the field.
    if (field.parsed.IsDocProperty() && !field.parsed.argument.empty()) {
      const Found& property = find(field.parsed.argument);
      report.stored_name = property.stored_name;
      report.value = property.value;
    }
    report.hold = HoldOf(field.hold);
    report.results.push_back(field.result);
    report.refreshed = field.refreshed;
    report.current = field.current;
    report_of[i] = static_cast<int>(reports.size());
    reports.push_back(std::move(report));
  }
  return reports;
}

word::Result<std::vector<std::string>> WordPackage::StoryParts() {
  if (word::Status loaded = LoadStories(); !loaded) return word::Fail(loaded.error());
  return stories_->PartNames();
}

// Edits live in these four places, the same that Commit collects and resets. A new kind of edit
// has to be added in both, or Save would return early without writing it.
bool WordPackage::HasChanges() const {
  return package_->HasChanges() || (properties_ && properties_->Changed()) ||
         (stories_ && stories_->HasChanges()) || !edited_parts_.empty();
}

// Compares which file it is and not what it holds. The test of real_path_ matters for a document
// made from a template: its archive still reads the template's file, and without the test, saving
// over the template would pass for saving its own file.
bool WordPackage::ReadsFile(const FileInfo& info) const {
  const std::optional<FileInfo> read = package_->archive().FileVersion();
  return !real_path_.empty() && read && read->device == info.device && read->inode == info.inode;
}

word::Status WordPackage::Save() {
  if (real_path_.empty()) return word::Fail(word::NoFileYet(display_name_));
  // A file replaced on disk is reported even when nothing changed here: the user must not
  // believe his version is the one in the file.
  const std::optional<FileInfo> opened = package_->archive().FileVersion();
  SysResult<FileInfo> current = fs_.StatPath(real_path_);
  if (!current) {
    // A file deleted meanwhile is reported as changed elsewhere and is not quietly created again.
    if (current.error() == ENOENT) return word::Fail(word::ChangedByAnotherProgram(display_name_));
    return word::Fail(word::FromErrno(current.error(), real_path_));
  }
  // Without a version from the open there is nothing to compare with, and that is treated as a
  // change as well.
  if (!opened || !current->SameVersion(*opened)) {
    return word::Fail(word::ChangedByAnotherProgram(display_name_));
  }
  if (!HasChanges()) return {};
  // Renaming over a read-only file would succeed; the user asked for it to stay as it is.
  // The mode bits count even for a process that could write anyway (root).
  if ((opened->mode & 0222) == 0) return word::Fail(word::AccessDenied(real_path_));
  // The mode bits do not settle it alone: a file with 0644 owned by another user passes the mask,
  // as 0644 & 0222 gives 0200, yet this process may not be allowed to write it.
  if (SysResult<void> writable = fs_.CheckWritable(real_path_); !writable) {
    return word::Fail(word::FromErrno(writable.error(), real_path_));
  }
  SaveTarget target;
  target.path = real_path_;
  target.mode = RenameMode::kReplace;
  target.identity_of = real_path_;
  // The version seen at opening goes along with the target, since the file can still change
  // between the check above and the write.
  target.expected = *opened;
  target.display_name = display_name_;
  target.remove_abandoned_temps = settings_.remove_abandoned_temps;
  target.folder_sync = settings_.folder_sync;
  target.notice = settings_.notice;
  return Commit(target);
}

// Writes the whole document to path and makes that its file. Unlike Save it runs even with nothing
// changed, and it does not compare the target with the version that was opened.
word::Status WordPackage::SaveAs(const std::string& path, RenameMode mode, mode_t permissions) {
  SaveTarget target;
  target.path = path;
  target.mode = mode;
  target.permissions = permissions;
  if (mode == RenameMode::kReplace) {
    // The file replaced keeps who may reach it; a link is followed to the file itself.
    SysResult<std::string> real = fs_.RealPath(path);
    // A failure to resolve the path is passed on as the error of existing, so one test below
    // handles both calls. ENOENT goes through, because replacing a file that is not there is
    // simply creating it.
    SysResult<FileInfo> existing =
        real ? fs_.StatPath(*real) : SysResult<FileInfo>(tl::unexpected<int>(real.error()));
    if (existing && existing->IsRegular()) {
      target.path = SpelledAsListed(*real);
      target.identity_of = target.path;
    } else if (!existing && existing.error() != ENOENT) {
      return word::Fail(word::FromErrno(existing.error(), path));
    }
  }
  // The folder_sync setting is not copied, because leaving the sync to the caller is meant only
  // for saves under the document's own name.
  target.display_name = display_name_;
  target.remove_abandoned_temps = settings_.remove_abandoned_temps;
  target.notice = settings_.notice;
  if (word::Status committed = Commit(target); !committed) return committed;
  // The document changes its file only after the write has succeeded. From here a plain Save goes
  // to the new path, and a document that was untitled no longer is.
  real_path_ = AbsolutePath(path);
  display_name_ = FileNameOf(path);
  return {};
}

// Works in three steps: build the list of replaced parts, write the archive, reset the change
// marks. Memory running out in the first step is reported before the disk is touched.
word::Status WordPackage::Commit(const SaveTarget& target) {
  std::vector<ZipChange> changes;
  try {
    // Parts without changes stay off the list, so only what was edited is serialised again.
    if (properties_ && properties_->Changed()) {
      changes.push_back(ZipChange::Replace(*package_->custom_part(), properties_->Serialize()));
    }
    if (stories_) stories_->CollectChanges(changes);
    for (const auto& [name, part] : edited_parts_) {
      changes.push_back(ZipChange::Replace(name, SerializeRaw(*part)));
    }
    package_->CollectChanges(changes);
    if (changes.empty()) {
      // With nothing changed, a new file still gets its content types written anew: every
      // file this engine writes holds at least that part as the engine serialises it.
      changes.push_back(ZipChange::Replace(std::string(kContentTypesPart),
                                           package_->content_types().Serialize()));
    }
  } catch (const std::bad_alloc&) {
    return word::Fail(word::OutOfMemory());
  }
  if (word::Status committed =
          package_->archive().Commit(std::move(changes), target, settings_.deflate_level);
      !committed) {
    return committed;
  }
  // The marks are reset only after a successful write. A failed one leaves HasChanges true and the
  // edits in place, so the save can simply be tried again.
  if (properties_) properties_->MarkSaved();
  if (stories_) stories_->MarkSaved();
  edited_parts_.clear();
  package_->MarkSaved();
  return {};
}

}  // namespace engine
