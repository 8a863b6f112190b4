#include "office/StoreCommit.h"

#include <cerrno>

#include "engine/zip/ArchiveSource.h"
#include "word/Errors.h"

namespace office {
namespace {

// A file made under a new name: readable by everyone, writable by its owner, as the umask
// allows (as the engine makes one).
constexpr mode_t kNewFilePermissions = 0666;

// Where and how the commit writes: an existing file is reached through its links and keeps
// its identity; a new one is made, never over a file that appeared meanwhile.
word::Result<engine::SaveTarget> SaveTargetFor(engine::FileSystem& fs, const StoreTarget& target) {
  engine::SaveTarget save;
  save.path = target.path;
  save.display_name = target.display_name;
  save.permissions = kNewFilePermissions;
  save.mode = target.replace == word::Replace::kYes ? engine::RenameMode::kReplace
                                                    : engine::RenameMode::kNoReplace;
  save.expected = target.expected;
  if (save.mode == engine::RenameMode::kNoReplace) return save;
  engine::SysResult<std::string> real = fs.RealPath(target.path);
  engine::SysResult<engine::FileInfo> existing =
      real ? fs.StatPath(*real) : engine::SysResult<engine::FileInfo>(tl::unexpected(real.error()));
  if (existing && existing->IsRegular()) {
    save.path = engine::SpelledAsListed(*real);
    save.identity_of = save.path;
    // A save under the document's own name keeps a read-only file as it is, even for a
    // process that could write it anyway (root), as the engine's save does.
    if (target.expected && (existing->mode & 0222) == 0) {
      return word::Fail(word::AccessDenied(save.path));
    }
    if (engine::SysResult<void> writable = fs.CheckWritable(save.path); !writable) {
      return word::Fail(word::FromErrno(writable.error(), save.path));
    }
  } else if (!existing && existing.error() != ENOENT) {
    return word::Fail(word::FromErrno(existing.error(), target.path));
  } else if (target.expected) {
    return word::Fail(word::ChangedByAnotherProgram(target.display_name));  // it went away
  }
  return save;
}

}  // namespace

word::Result<engine::FileInfo> CommitStoredFile(engine::FileSystem& fs, const std::string& stored,
                                                const StoreTarget& target) {
  word::Result<engine::SaveTarget> save = SaveTargetFor(fs, target);
  if (!save) return word::Fail(save.error());
  engine::SysResult<int> fd = fs.OpenOwnFile(stored);
  if (!fd) return word::Fail(word::FromErrno(fd.error(), target.path));
  word::Result<engine::FileInfo> committed = [&]() -> word::Result<engine::FileInfo> {
    engine::SysResult<engine::FileInfo> info = fs.StatFd(*fd);
    if (!info) return word::Fail(word::FromErrno(info.error(), target.path));
    engine::ArchiveSource source(fs, *fd, *info, target.display_name);
    if (word::Status begun = source.BeginWrite(*save); !begun) return word::Fail(begun.error());
    if (word::Status copied = source.Copy(0, info->size); !copied) {
      return word::Fail(copied.error());
    }
    if (word::Status done = source.CommitWrite(); !done) return word::Fail(done.error());
    std::optional<engine::CommittedFile> file = source.TakeCommitted();
    if (!file) return word::Fail(word::IoError(target.path, EBADF));
    (void)fs.Close(file->fd);
    return file->info;
  }();
  (void)fs.Close(*fd);
  return committed;
}

}  // namespace office
