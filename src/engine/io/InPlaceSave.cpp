#include "engine/io/InPlaceSave.h"

#include <cerrno>
#include <charconv>
#include <string>

#include <unistd.h>

#include "engine/core/Errors.h"

namespace engine {
namespace {

constexpr std::string_view kCopyPrefix = ".~save.";
constexpr std::string_view kCopySuffix = "#";
constexpr std::string_view kMarkPrefix = "recover ";
constexpr std::size_t kMaxNameBytes = 255;
constexpr std::size_t kChunk = 1 << 20;

// "recover DEVICE INODE ": the start of the mark of a copy for document.
std::string MarkStart(const FileInfo& document) {
  return std::string(kMarkPrefix) + std::to_string(document.device) + " " +
         std::to_string(document.inode) + " ";
}

// The whole mark: its start and the copy's own size.
std::string RecoveryMark(const FileInfo& document, std::uint64_t size) {
  return MarkStart(document) + std::to_string(size);
}

// True when the copy's owner could have written the document anyway: the copy then says
// nothing its owner could not have written into the document directly.
bool TrustedOwner(const FileInfo& copy, const FileInfo& document) {
  const uid_t self = ::geteuid();
  if (copy.owner == self || copy.owner == 0 || copy.owner == document.owner) return true;
  return copy.group == document.group && (document.mode & 020) != 0;
}

// True when both open files hold the same size bytes.
[[nodiscard]] SysResult<bool> SameContents(FileSystem& fs, int first, int second,
                                           std::uint64_t size) {
  std::string a(kChunk, '\0');
  std::string b(kChunk, '\0');
  for (std::uint64_t done = 0; done < size;) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, size - done));
    SysResult<std::size_t> got_a = fs.ReadAt(first, a.data(), want, done);
    if (!got_a) return tl::unexpected<int>(got_a.error());
    SysResult<std::size_t> got_b = fs.ReadAt(second, b.data(), *got_a, done);
    if (!got_b) return tl::unexpected<int>(got_b.error());
    if (*got_a == 0 || *got_b != *got_a) return false;
    if (a.compare(0, *got_a, b, 0, *got_b) != 0) return false;
    done += *got_a;
  }
  return true;
}

// The copy of ours for document at copy_fd: its mark names the document and its size.
bool IsCopyFor(FileSystem& fs, int copy_fd, const FileInfo& document) {
  SysResult<FileInfo> copy = fs.StatFd(copy_fd);
  if (!copy || !copy->IsRegular() || !TrustedOwner(*copy, document)) return false;
  SysResult<std::string> mark = fs.ReadMark(copy_fd);
  return mark && *mark == RecoveryMark(document, copy->size);
}

// Removes a copy of ours left under path by an earlier save that failed before it touched
// the document (so the copy is not needed): only one carrying our mark for document.
void RemoveStaleCopy(FileSystem& fs, const std::string& path, const FileInfo& document) {
  SysResult<int> fd = fs.OpenOwnFile(path);
  if (!fd) return;
  SysResult<FileInfo> copy = fs.StatFd(*fd);
  SysResult<std::string> mark = fs.ReadMark(*fd);
  (void)fs.Close(*fd);
  if (copy && copy->owner == ::geteuid() && mark && mark->rfind(MarkStart(document), 0) == 0) {
    (void)fs.Unlink(path);
  }
}

}  // namespace

std::string RecoveryCopyPath(std::string_view document_path) {
  const std::string folder = FolderOf(document_path);
  const std::string stem = ShortenedStem(FileNameOf(document_path),
                                         kMaxNameBytes - kCopyPrefix.size() - kCopySuffix.size());
  return (folder == "/" ? "" : folder) + "/" + std::string(kCopyPrefix) + stem +
         std::string(kCopySuffix);
}

SysResult<void> PlaceRecoveryCopy(FileSystem& fs, const TempFile& temp,
                                  const std::string& document_path, const FileInfo& document,
                                  std::uint64_t size) {
  if (SysResult<void> marked = fs.SetMark(temp.fd, RecoveryMark(document, size)); !marked) {
    return marked;
  }
  if (SysResult<void> synced = fs.Fsync(temp.fd); !synced) return synced;
  const std::string copy_path = RecoveryCopyPath(document_path);
  SysResult<void> renamed = fs.Rename(temp.path, copy_path, RenameMode::kNoReplace);
  if (!renamed && renamed.error() == EEXIST) {
    RemoveStaleCopy(fs, copy_path, document);
    renamed = fs.Rename(temp.path, copy_path, RenameMode::kNoReplace);
  }
  if (!renamed) return renamed;
  // The document is touched only once the copy is sure to be found after a crash.
  SysResult<void> synced_folder = fs.FsyncFolder(FolderOf(document_path));
  if (!synced_folder) {
    (void)fs.Unlink(copy_path);
    return synced_folder;
  }
  return {};
}

SysResult<void> CopyContents(FileSystem& fs, int from_fd, int to_fd, std::uint64_t size,
                             TargetTouched& touched) {
  touched = TargetTouched::kNo;
  std::string buffer(static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, size)), '\0');
  for (std::uint64_t done = 0; done < size;) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - done));
    SysResult<std::size_t> got = fs.ReadAt(from_fd, buffer.data(), want, done);
    if (!got) return tl::unexpected<int>(got.error());
    if (*got == 0) return tl::unexpected<int>(EIO);  // the copy is shorter than it says
    for (std::size_t written = 0; written < *got;) {
      touched = TargetTouched::kYes;  // a failed write may have written part of its bytes
      SysResult<std::size_t> put =
          fs.WriteAt(to_fd, buffer.data() + written, *got - written, done + written);
      if (!put) return tl::unexpected<int>(put.error());
      if (*put == 0) return tl::unexpected<int>(EIO);
      written += *put;
    }
    done += *got;
  }
  touched = TargetTouched::kYes;
  if (SysResult<void> cut = fs.Truncate(to_fd, size); !cut) return cut;
  return fs.Fsync(to_fd);
}

word::Error CutInPlaceSave(int system_error, std::string_view path) {
  word::Error error = FromErrno(system_error, path);
  error.description += " Новая версия документа целиком записана рядом с ним (" +
                       FileNameOf(RecoveryCopyPath(path)) +
                       "); при следующем открытии документ будет восстановлен из неё.";
  return error;
}

word::Status RecoverCutSave(FileSystem& fs, const std::string& path,
                            std::string_view display_name) {
  const std::string copy_path = RecoveryCopyPath(path);
  SysResult<int> copy = fs.OpenOwnFile(copy_path);
  if (!copy) {
    // No copy; a link or a FIFO is none of ours. A copy we may not read, or a disk that
    // fails to say whether there is one, fails the open: the document may be half written.
    const int error = copy.error();
    if (error == ENOENT || error == ELOOP || error == EINVAL) return {};
    return word::Fail(FromErrno(error, copy_path));
  }
  const auto done = [&](word::Status status) {
    (void)fs.Close(*copy);
    return status;
  };
  SysResult<FileInfo> document = fs.StatPath(path);
  if (!document || !document->IsRegular() || !IsCopyFor(fs, *copy, *document)) return done({});
  SysResult<FileInfo> copy_info = fs.StatFd(*copy);
  if (!copy_info) return done(word::Fail(FromErrno(copy_info.error(), copy_path)));

  SysResult<int> target = fs.OpenWrite(path);
  if (!target) {
    // A reader who may not write the document cannot finish the save; the document may be
    // half written, so it is not read either.
    return done(word::Fail(CutInPlaceSave(target.error(), display_name)));
  }
  // Killed after the write but before the copy was removed: the document is whole already.
  SysResult<bool> same = false;
  if (document->size == copy_info->size) same = SameContents(fs, *copy, *target, copy_info->size);
  int error = same ? 0 : same.error();
  if (same && !*same) {
    TargetTouched touched = TargetTouched::kNo;
    if (SysResult<void> copied = CopyContents(fs, *copy, *target, copy_info->size, touched);
        !copied) {
      error = copied.error();
    }
  }
  (void)fs.Close(*target);
  if (error != 0) return done(word::Fail(CutInPlaceSave(error, display_name)));
  (void)fs.Close(*copy);
  (void)fs.Unlink(copy_path);
  (void)fs.FsyncFolder(FolderOf(path));
  return {};
}

}  // namespace engine
