/*
 * Turns a file or a byte string into a loaded Word package and gathers the edits that a save must
 * write. Opening rejects foreign formats first, then Load goes from the content types to the
 * package relationships, the main part and the custom properties part. Relationship sets are read
 * on demand and cached, and edits stay in memory beside the archive. CollectChanges lists those
 * edits and MarkSaved forgets them, so the second belongs after a successful write.
 */
#include "engine/opc/Package.h"

#include <cstring>
#include <utility>

#include "engine/opc/OpcNames.h"
#include "io/CompoundFile.h"
#include "word/Errors.h"

namespace engine {
namespace {

constexpr std::string_view kZipSignature = "PK\x03\x04";
// A ZIP archive without entries begins with its end-of-directory record, as it has no local file
// header to begin with.
constexpr std::string_view kEmptyZipSignature = "PK\x05\x06";

// What the first bytes of a file say it is.
enum class Signature { kZip, kCompound, kOther };

[[nodiscard]] word::Result<Signature> ReadSignature(FileSystem& fs, int fd, std::uint64_t size,
                                                    const std::string& path) {
  unsigned char head[8] = {};
  // A file under eight bytes is read in full. It can still match a four-byte ZIP signature, but
  // not the eight-byte compound one.
  const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(size, sizeof head));
  std::size_t done = 0;
  while (done < wanted) {
    SysResult<std::size_t> got = fs.ReadAt(fd, head + done, wanted - done, done);
    if (!got) return word::Fail(word::FromErrno(got.error(), path));
    // A read of zero bytes means the file ended sooner than size said; without the break the loop
    // would not finish.
    if (*got == 0) break;
    done += *got;
  }
  const std::string_view bytes(reinterpret_cast<const char*>(head), done);
  if (bytes.substr(0, 4) == kZipSignature || bytes.substr(0, 4) == kEmptyZipSignature) {
    return Signature::kZip;
  }
  if (done == sizeof head && std::memcmp(head, kCompoundSignature, sizeof head) == 0) {
    return Signature::kCompound;
  }
  return Signature::kOther;
}

// The declared content type decides the kind, not the file's extension. Load reports nullopt as
// not being a Word document.
std::optional<DocumentKind> KindOfMainType(std::string_view type) {
  if (type == opc::kDocumentMain) return DocumentKind::kDocument;
  if (type == opc::kMacroDocumentMain) return DocumentKind::kMacroDocument;
  if (type == opc::kTemplateMain) return DocumentKind::kTemplate;
  if (type == opc::kMacroTemplateMain) return DocumentKind::kMacroTemplate;
  return std::nullopt;
}

}  // namespace

Package::Package(std::unique_ptr<ZipArchive> archive, std::string display_name)
    : archive_(std::move(archive)), display_name_(std::move(display_name)) {}

word::Result<std::unique_ptr<Package>> Package::OpenFile(FileSystem& fs, const Limits& limits,
                                                         const std::string& path,
                                                         std::string display_name) {
  SysResult<int> fd = fs.OpenRead(path);
  if (!fd) return word::Fail(word::FromErrno(fd.error(), path));
  // Failures before the archive takes over the descriptor go through this lambda, so that each of
  // them closes it.
  const auto fail = [&](word::Error error) -> word::Result<std::unique_ptr<Package>> {
    (void)fs.Close(*fd);
    return word::Fail(std::move(error));
  };
  SysResult<FileInfo> info = fs.StatFd(*fd);
  if (!info) return fail(word::FromErrno(info.error(), path));
  // A folder is reported as a missing file, while a pipe or device falls to the next test and is
  // reported as not being a Word document.
  if (info->IsFolder()) return fail(word::FileNotFound(path));
  if (!info->IsRegular()) return fail(word::NotWordDocument(display_name));
  word::Result<Signature> signature = ReadSignature(fs, *fd, info->size, path);
  if (!signature) return fail(signature.error());
  // Old binary documents and encrypted packages are both compound files, so a look inside is
  // needed to name the right error. Every branch ends in failure.
  if (*signature == Signature::kCompound) {
    SysResult<CompoundKind> compound = SniffCompoundFile(fs, *fd, info->size);
    if (!compound) return fail(word::FromErrno(compound.error(), path));
    switch (*compound) {
      case CompoundKind::kWordDocument:
        return fail(word::FormatNotSupported(display_name, word::LegacyFormat::kDocument));
      case CompoundKind::kWordTemplate:
        return fail(word::FormatNotSupported(display_name, word::LegacyFormat::kTemplate));
      case CompoundKind::kEncryptedPackage:
        return fail(word::PasswordProtected(display_name));
      default:
        return fail(word::NotWordDocument(display_name));
    }
  }
  if (*signature != Signature::kZip) return fail(word::NotWordDocument(display_name));

  // From here the archive owns the descriptor.
  word::Result<std::unique_ptr<ZipArchive>> archive =
      ZipArchive::OpenFile(fs, limits, *fd, *info, display_name);
  // Uses word::Fail directly, because the lambda would close a descriptor that no longer belongs
  // to this function.
  if (!archive) return word::Fail(archive.error());
  std::unique_ptr<Package> package(new Package(std::move(*archive), std::move(display_name)));
  if (word::Status loaded = package->Load(); !loaded) return word::Fail(loaded.error());
  return package;
}

word::Result<std::unique_ptr<Package>> Package::OpenMemory(FileSystem& fs, const Limits& limits,
                                                           std::string bytes,
                                                           std::string display_name) {
  word::Result<std::unique_ptr<ZipArchive>> archive =
      ZipArchive::OpenMemory(fs, limits, std::move(bytes), display_name);
  if (!archive) return word::Fail(archive.error());
  std::unique_ptr<Package> package(new Package(std::move(*archive), std::move(display_name)));
  if (word::Status loaded = package->Load(); !loaded) return word::Fail(loaded.error());
  return package;
}

word::Status Package::Load() {
  const ZipEntry* types_entry = archive_->FindPart(kContentTypesPart);
  if (types_entry == nullptr) return word::Fail(word::NotWordDocument(display_name_));
  word::Result<std::string> types_bytes = archive_->Read(*types_entry, SizeLimitKind::kPart);
  if (!types_bytes) return word::Fail(types_bytes.error());
  word::Result<ContentTypes> types = ContentTypes::Parse(std::move(*types_bytes), display_name_);
  if (!types) return word::Fail(types.error());
  content_types_ = std::move(*types);

  // The empty name stands for the package itself. The pointer stays valid through Load, since the
  // cache holds each set behind a pointer of its own.
  word::Result<Relationships*> root = RelationshipsOf("");
  if (!root) return word::Fail(root.error());
  std::optional<Relationship> office = (*root)->FindByType(
      {opc::kOfficeDocument, opc::kOfficeDocumentStrict}, TargetMode::kInternal);
  if (!office) return word::Fail(word::NotWordDocument(display_name_));
  conformance_ = office->type == opc::kOfficeDocumentStrict ? Conformance::kStrict
                                                            : Conformance::kTransitional;
  main_part_ = ResolveTarget("", office->target);
  const ZipEntry* main_entry = archive_->FindPart(main_part_);
  if (main_entry == nullptr) {
    return word::Fail(
        word::DamagedPackage(display_name_, "нет основной части «" + main_part_ + "»"));
  }
  // From here on the main part goes by the archive's own spelling of its name, which the content
  // type lookup below and SetMainContentType then use.
  main_part_ = main_entry->name;
  std::optional<DocumentKind> kind = KindOfMainType(content_types_.TypeOf(main_part_));
  if (!kind) return word::Fail(word::NotWordDocument(display_name_));
  kind_ = *kind;

  const auto custom_types = {opc::kCustomProperties, opc::kCustomPropertiesStrict};
  if (std::optional<Relationship> custom =
          (*root)->FindByType(custom_types, TargetMode::kInternal)) {
    // The id is kept even when the part turns out to be absent, so that DeclareCustomPart can
    // create the part without adding a second relationship.
    custom_relationship_id_ = custom->id;
    if (const ZipEntry* entry = archive_->FindPart(ResolveTarget("", custom->target))) {
      custom_part_ = entry->name;
    }
  } else if (std::optional<Relationship> external =
                 (*root)->FindByType(custom_types, TargetMode::kExternal)) {
    // Properties outside the package are not read. The relationship is turned into the one
    // of the part a new property creates, so that no reader meets two of them.
    custom_relationship_id_ = external->id;
    custom_relationship_external_ = true;
  }
  return {};
}

// Gives the custom properties part a name, a relationship and a content type; later calls return
// the same name. It stores no content, and CollectChanges does not list any for this part, so the
// caller has to supply the bytes.
std::string Package::DeclareCustomPart() {
  if (custom_part_) return *custom_part_;
  Relationships& root = package_relationships();
  std::string name;
  if (custom_relationship_id_ && !custom_relationship_external_) {
    // The relationship is there but its part is not: give the part the place it names.
    for (const Relationship& relationship : root.All()) {
      if (relationship.id == *custom_relationship_id_)
        name = ResolveTarget("", relationship.target);
    }
  }
  // A free name taken from the existing relationship is used as it is, and the relationship stays
  // unchanged. Otherwise "docProps/custom.xml", "docProps/custom2.xml" and so on are tried until
  // the archive has no such part.
  if (name.empty() || archive_->FindPart(name) != nullptr) {
    name = "docProps/custom.xml";
    for (int number = 2; archive_->FindPart(name) != nullptr; ++number) {
      name = "docProps/custom" + std::to_string(number) + ".xml";
    }
    const std::string_view type = conformance_ == Conformance::kStrict
                                      ? opc::kCustomPropertiesStrict
                                      : opc::kCustomProperties;
    if (custom_relationship_id_) {
      // Retargeting under the same id keeps a single relationship, where Add would leave the old
      // one beside the new.
      root.SetTarget(*custom_relationship_id_, name, TargetMode::kInternal);
      custom_relationship_external_ = false;
    } else {
      custom_relationship_id_ = root.Add(type, name, TargetMode::kInternal);
    }
  }
  content_types_.SetOverride(name, opc::kCustomPropertiesType);
  custom_part_ = name;
  return name;
}

// The archive still contains a part whose removal is pending, so the removal list is consulted
// first.
const ZipEntry* Package::FindPart(std::string_view part_name) const {
  for (const std::string& removed : removed_parts_) {
    if (removed == part_name) return nullptr;
  }
  return archive_->FindPart(part_name);
}

word::Result<std::string> Package::ReadPart(const ZipEntry& entry, SizeLimitKind kind) const {
  return archive_->Read(entry, kind);
}

// The cache owns the returned set, and changes made through the pointer are what CollectChanges
// later writes. The pointer is good until RemovePart drops the set. A failed read or parse caches
// nothing, so the next call tries again.
word::Result<Relationships*> Package::RelationshipsOf(const std::string& part_name) {
  if (auto found = relationships_.find(part_name); found != relationships_.end()) {
    return found->second.get();
  }
  const std::string rels_name = RelationshipsPartOf(part_name);
  const ZipEntry* entry = archive_->FindPart(rels_name);
  std::unique_ptr<Relationships> relationships;
  if (entry == nullptr) {
    relationships = std::make_unique<Relationships>(Relationships::CreateEmpty());
    relationships->MarkSaved();  // nothing to write until something is added
  } else {
    word::Result<std::string> bytes = archive_->Read(*entry, SizeLimitKind::kPart);
    if (!bytes) return word::Fail(bytes.error());
    word::Result<Relationships> parsed = Relationships::Parse(std::move(*bytes), display_name_);
    if (!parsed) return word::Fail(parsed.error());
    relationships = std::make_unique<Relationships>(std::move(*parsed));
  }
  Relationships* pointer = relationships.get();
  relationships_.emplace(part_name, std::move(relationships));
  return pointer;
}

// The two arguments must agree, as kind_ is taken as given and not derived from the content type.
void Package::SetMainContentType(std::string_view content_type, DocumentKind kind) {
  content_types_.SetOverride(main_part_, content_type);
  kind_ = kind;
}

// Records the part and its relationships part for removal and drops its content type override. A
// name the archive does not have is ignored. Relationships of other parts that point to the
// removed one are left to the caller.
void Package::RemovePart(const std::string& part_name) {
  if (archive_->FindPart(part_name) == nullptr) return;
  removed_parts_.push_back(part_name);
  content_types_.RemoveOverride(part_name);
  const std::string rels = RelationshipsPartOf(part_name);
  if (archive_->FindPart(rels) != nullptr) removed_parts_.push_back(rels);
  // A changed set left in the cache would make CollectChanges write a relationships part for a
  // part that is being removed.
  relationships_.erase(part_name);
}

void Package::CollectChanges(std::vector<ZipChange>& changes) {
  for (const auto& [part_name, relationships] : relationships_) {
    if (!relationships->Changed()) continue;
    const std::string rels_name = RelationshipsPartOf(part_name);
    const ZipEntry* entry = archive_->FindPart(rels_name);
    if (entry == nullptr && content_types_.TypeOf(rels_name).empty()) {
      content_types_.SetOverride(rels_name, opc::kRelationshipsType);
    }
    // An existing entry is addressed by the archive's spelling of its name; the computed name
    // serves only for a new one.
    changes.push_back(
        ZipChange::Replace(entry != nullptr ? entry->name : rels_name, relationships->Serialize()));
  }
  // This must follow the loop above, which may itself add an override for a new relationships part
  // and so change the content types.
  if (content_types_.Changed()) {
    const ZipEntry* entry = archive_->FindPart(kContentTypesPart);
    changes.push_back(
        ZipChange::Replace(entry != nullptr ? entry->name : std::string(kContentTypesPart),
                           content_types_.Serialize()));
  }
  for (const std::string& removed : removed_parts_) changes.push_back(ZipChange::Remove(removed));
}

// Tests the same three sources that CollectChanges draws on; the content of the custom properties
// part is not among them.
bool Package::HasChanges() const {
  if (content_types_.Changed() || !removed_parts_.empty()) return true;
  for (const auto& entry : relationships_) {
    if (entry.second->Changed()) return true;
  }
  return false;
}

// Resets everything HasChanges looks at. Called before the changes are written, it would drop
// them, pending removals included.
void Package::MarkSaved() {
  content_types_.MarkSaved();
  for (auto& entry : relationships_) entry.second->MarkSaved();
  removed_parts_.clear();
}

}  // namespace engine
