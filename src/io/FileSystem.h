#pragma once

// Every file operation of opening, saving and locking goes through a FileSystem, so that a
// test (or a torture run) can make any single call fail with any errno. The public calls
// retry a call interrupted by a signal (EINTR) a bounded number of times and are not
// virtual; the implementations override the private Do* hooks.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include <tl/expected.hpp>

namespace engine {

// The steps of opening, saving and locking that can fail, one per system call kind.
enum class FsStep : int {
  kOpen,         // open a file for reading
  kRead,         // pread
  kStat,         // stat / fstat
  kRealPath,     // resolve symlinks to the file itself
  kAccess,       // may the process write this file?
  kCreateTemp,   // create a temporary file (O_CREAT | O_EXCL) in a folder
  kWrite,        // pwrite
  kFsync,        // fsync a file
  kChmod,        // fchmod: give the new file the original's mode
  kClose,        // close
  kRename,       // rename the temporary file into place
  kFsyncFolder,  // open and fsync the folder after a rename
  kUnlink,       // remove a temporary file
  kListTemps,    // list the temporary files an earlier save left in a folder
  kLockCreate,   // create a lock file with O_EXCL and write its line
  kLockRead,     // read a lock file left by someone else
  kLockRemove,   // remove our lock file
  kChown,        // fchown: give the new file the original's owner and group
  kAttributes,   // read, copy or set extended attributes (ACLs among them)
  kOpenWrite,    // open the document itself for writing, to write it in place
  kTruncate,     // ftruncate the document written in place to its new size
  kNameTemp,     // link a temporary file made without a name under its name
};
inline constexpr int kFsStepCount = static_cast<int>(FsStep::kNameTemp) + 1;

// The step's name in English, for test output.
std::string_view FsStepName(FsStep step);

// A system call result: the value, or the errno it failed with.
template <class T>
using SysResult = tl::expected<T, int>;

struct FileInfo {
  dev_t device = 0;
  ino_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;  // modification time, nanoseconds since the epoch
  mode_t mode = 0;            // the full st_mode (type and permission bits)
  uid_t owner = 0;
  gid_t group = 0;
  std::uint64_t links = 1;  // hard links to the file

  bool IsRegular() const;
  bool IsFolder() const;
  // Same file, same size, same modification time: nobody wrote it in between.
  bool SameVersion(const FileInfo& other) const;
};

struct TempFile {
  int fd = -1;
  std::string path;  // its name, or the name NameTemp will give it
  // False for a file made without a name (O_TMPFILE): it has none until NameTemp, and
  // vanishes with its last descriptor.
  bool named = true;
  std::string stem;  // what CreateTemp was given, for another name when path is taken
};

// Which file a path names, whatever the name's spelling (a hard link, another case on a
// case-insensitive file system): two paths with equal keys are one document.
struct FileKey {
  dev_t device = 0;
  ino_t inode = 0;
  friend bool operator==(const FileKey&, const FileKey&) = default;
  friend auto operator<=>(const FileKey&, const FileKey&) = default;
};

// Whether Rename may replace an existing target.
enum class RenameMode { kReplace, kNoReplace };

// Whether a save syncs its folder after its rename itself, or leaves that to its caller, who
// syncs each folder once for many saves (a batch) before it reports any of them saved.
enum class FolderSync { kEachSave, kByCaller };

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens path for reading (O_RDONLY | O_CLOEXEC | O_NONBLOCK, following symlinks): a FIFO
  // opens at once, for the caller to refuse as no regular file.
  [[nodiscard]] SysResult<int> OpenRead(const std::string& path);
  // Opens a file of our own for reading without following a symlink in its last component;
  // fails with EINVAL for anything but a regular file (a FIFO or a device is never waited on).
  [[nodiscard]] SysResult<int> OpenOwnFile(const std::string& path);
  // Opens the regular file path (no symlink) for reading and writing, to write it in place.
  [[nodiscard]] SysResult<int> OpenWrite(const std::string& path);
  // Cuts or extends the file fd to size bytes.
  [[nodiscard]] SysResult<void> Truncate(int fd, std::uint64_t size);
  // Reads up to size bytes at offset; 0 at the end of the file.
  [[nodiscard]] SysResult<std::size_t> ReadAt(int fd, void* buffer, std::size_t size,
                                              std::uint64_t offset);
  // fstat.
  [[nodiscard]] SysResult<FileInfo> StatFd(int fd);
  // stat, following symlinks.
  [[nodiscard]] SysResult<FileInfo> StatPath(const std::string& path);
  // The absolute path of the file itself, all symlinks resolved.
  [[nodiscard]] SysResult<std::string> RealPath(const std::string& path);
  // Succeeds when the process may write the existing file path.
  [[nodiscard]] SysResult<void> CheckWritable(const std::string& path);
  // Creates a new empty file, readable and writable by its owner only, in folder, for stem
  // (its name shortened when it would pass 255 bytes) and carrying our temporary file's mark
  // where the file system keeps extended attributes. Where the file system can, the file has
  // no name yet (NameTemp gives it one): writing and syncing it then touch no folder entry,
  // and a save that dies before NameTemp leaves nothing behind.
  [[nodiscard]] SysResult<TempFile> CreateTemp(const std::string& folder, std::string_view stem);
  // Gives a temporary file made without a name its name (another, when that one is taken);
  // nothing for one that has a name.
  [[nodiscard]] SysResult<void> NameTemp(TempFile& temp);
  // Writes up to size bytes at offset; returns how many were written.
  [[nodiscard]] SysResult<std::size_t> WriteAt(int fd, const void* buffer, std::size_t size,
                                               std::uint64_t offset);
  // Copies up to size bytes of from at from_offset to to at to_offset inside the kernel
  // (copy_file_range); returns how many were copied, 0 at the end of from. Fails with
  // ENOSYS, EXDEV, EINVAL or EOPNOTSUPP where the kernel cannot: copy through memory then.
  [[nodiscard]] SysResult<std::size_t> CopyRange(int from, std::uint64_t from_offset, int to,
                                                 std::uint64_t to_offset, std::size_t size);
  [[nodiscard]] SysResult<void> Fsync(int fd);
  // fchmod; a file system that keeps no modes (ENOSYS, EOPNOTSUPP) counts as success.
  [[nodiscard]] SysResult<void> ChangeMode(int fd, mode_t mode);
  // fchown; a file system that keeps no owners (ENOSYS, EOPNOTSUPP) counts as success.
  [[nodiscard]] SysResult<void> ChangeOwner(int fd, uid_t owner, gid_t group);
  // Copies every user.* extended attribute and the access ACL (system.posix_acl_access) of
  // from_fd to to_fd, our own marks excepted; a file system without them copies nothing.
  [[nodiscard]] SysResult<void> CopyAttributes(int from_fd, int to_fd);
  // Our mark on a file we made (a temporary file, a copy to recover from): what it says.
  [[nodiscard]] SysResult<void> SetMark(int fd, std::string_view value);
  // The mark fd carries; ENODATA when it carries none.
  [[nodiscard]] SysResult<std::string> ReadMark(int fd);
  // Removes our mark from fd, if present.
  [[nodiscard]] SysResult<void> RemoveMark(int fd);
  // The access ACL of fd in the kernel's form (system.posix_acl_access); ENODATA when the
  // file has none beyond its mode.
  [[nodiscard]] SysResult<std::string> ReadAccessAcl(int fd);
  // Gives fd the access ACL value, in the kernel's form.
  [[nodiscard]] SysResult<void> SetAccessAcl(int fd, std::string_view value);
  // Closes fd; an interrupted close still closes it and counts as success.
  [[nodiscard]] SysResult<void> Close(int fd);
  // Renames from to to; kNoReplace fails with EEXIST when to exists.
  [[nodiscard]] SysResult<void> Rename(const std::string& from, const std::string& to,
                                       RenameMode mode);
  // Makes a rename inside folder durable. Calls of several threads for one folder share
  // one fsync that began after each of them.
  [[nodiscard]] SysResult<void> FsyncFolder(const std::string& folder);
  // Removes a (temporary) file.
  [[nodiscard]] SysResult<void> Unlink(const std::string& path);
  // The files in folder that CreateTemp(folder, stem) made and nobody removed: named as it
  // names them, regular files (not links) of this process's user that carry the temporary
  // file's mark (the name alone is no proof), last modified before modified_before_ns
  // (nanoseconds since the epoch).
  [[nodiscard]] SysResult<std::vector<std::string>> ListOldTemps(const std::string& folder,
                                                                 std::string_view stem,
                                                                 std::int64_t modified_before_ns);
  // Creates path holding contents; fails with EEXIST when the file exists. The file appears
  // with all of contents or not at all, to a reader meanwhile and after a crash alike (but
  // for a file system without hard links, where it is written in place).
  [[nodiscard]] SysResult<void> CreateLockFile(const std::string& path, std::string_view contents);
  // Reads a small regular file (a lock file) whole, at most max_size bytes, without following
  // a symlink or waiting on a FIFO: anything but a regular file fails with EINVAL.
  [[nodiscard]] SysResult<std::string> ReadLockFile(const std::string& path, std::size_t max_size);
  // Removes our lock file.
  [[nodiscard]] SysResult<void> RemoveLockFile(const std::string& path);
  // True when a process with that id runs on this machine.
  bool ProcessExists(int pid);
  // True when a LibreOffice (soffice) of the user with that login runs on this machine.
  bool OfficeRunning(std::string_view login);

 private:
  // FsyncFolder calls share a sync only with calls through file systems of the same domain:
  // the real one is a single domain, any other file system its own.
  virtual const void* SyncDomain() const { return this; }
  [[nodiscard]] virtual SysResult<int> DoOpenRead(const std::string& path) = 0;
  [[nodiscard]] virtual SysResult<int> DoOpenOwnFile(const std::string& path) = 0;
  [[nodiscard]] virtual SysResult<int> DoOpenWrite(const std::string& path) = 0;
  [[nodiscard]] virtual SysResult<void> DoTruncate(int fd, std::uint64_t size) = 0;
  [[nodiscard]] virtual SysResult<void> DoChangeOwner(int fd, uid_t owner, gid_t group) = 0;
  [[nodiscard]] virtual SysResult<void> DoCopyAttributes(int from_fd, int to_fd) = 0;
  [[nodiscard]] virtual SysResult<void> DoSetMark(int fd, std::string_view value) = 0;
  [[nodiscard]] virtual SysResult<std::string> DoReadMark(int fd) = 0;
  [[nodiscard]] virtual SysResult<void> DoRemoveMark(int fd) = 0;
  [[nodiscard]] virtual SysResult<std::string> DoReadAccessAcl(int fd) = 0;
  [[nodiscard]] virtual SysResult<void> DoSetAccessAcl(int fd, std::string_view value) = 0;
  [[nodiscard]] virtual SysResult<std::size_t> DoReadAt(int fd, void* buffer, std::size_t size,
                                                        std::uint64_t offset) = 0;
  [[nodiscard]] virtual SysResult<FileInfo> DoStatFd(int fd) = 0;
  [[nodiscard]] virtual SysResult<FileInfo> DoStatPath(const std::string& path) = 0;
  [[nodiscard]] virtual SysResult<std::string> DoRealPath(const std::string& path) = 0;
  [[nodiscard]] virtual SysResult<void> DoCheckWritable(const std::string& path) = 0;
  [[nodiscard]] virtual SysResult<TempFile> DoCreateTemp(const std::string& folder,
                                                         std::string_view stem) = 0;
  [[nodiscard]] virtual SysResult<void> DoNameTemp(TempFile& temp) = 0;
  [[nodiscard]] virtual SysResult<std::size_t> DoWriteAt(int fd, const void* buffer,
                                                         std::size_t size,
                                                         std::uint64_t offset) = 0;
  // A file system that does not override it has no kernel copy: ENOSYS.
  [[nodiscard]] virtual SysResult<std::size_t> DoCopyRange(int from, std::uint64_t from_offset,
                                                           int to, std::uint64_t to_offset,
                                                           std::size_t size);
  [[nodiscard]] virtual SysResult<void> DoFsync(int fd) = 0;
  [[nodiscard]] virtual SysResult<void> DoChangeMode(int fd, mode_t mode) = 0;
  [[nodiscard]] virtual SysResult<void> DoClose(int fd) = 0;
  [[nodiscard]] virtual SysResult<void> DoRename(const std::string& from, const std::string& to,
                                                 RenameMode mode) = 0;
  [[nodiscard]] virtual SysResult<void> DoFsyncFolder(const std::string& folder) = 0;
  [[nodiscard]] virtual SysResult<void> DoUnlink(const std::string& path) = 0;
  [[nodiscard]] virtual SysResult<std::vector<std::string>> DoListOldTemps(
      const std::string& folder, std::string_view stem, std::int64_t modified_before_ns) = 0;
  [[nodiscard]] virtual SysResult<void> DoCreateLockFile(const std::string& path,
                                                         std::string_view contents) = 0;
  [[nodiscard]] virtual SysResult<std::string> DoReadLockFile(const std::string& path,
                                                              std::size_t max_size) = 0;
  [[nodiscard]] virtual SysResult<void> DoRemoveLockFile(const std::string& path) = 0;
  virtual bool DoProcessExists(int pid) = 0;
  virtual bool DoOfficeRunning(std::string_view login) = 0;
};

// The real file system (POSIX calls).
class PosixFileSystem final : public FileSystem {
 private:
  const void* SyncDomain() const override;
  [[nodiscard]] SysResult<int> DoOpenRead(const std::string& path) override;
  [[nodiscard]] SysResult<int> DoOpenOwnFile(const std::string& path) override;
  [[nodiscard]] SysResult<int> DoOpenWrite(const std::string& path) override;
  [[nodiscard]] SysResult<void> DoTruncate(int fd, std::uint64_t size) override;
  [[nodiscard]] SysResult<void> DoChangeOwner(int fd, uid_t owner, gid_t group) override;
  [[nodiscard]] SysResult<void> DoCopyAttributes(int from_fd, int to_fd) override;
  [[nodiscard]] SysResult<void> DoSetMark(int fd, std::string_view value) override;
  [[nodiscard]] SysResult<std::string> DoReadMark(int fd) override;
  [[nodiscard]] SysResult<void> DoRemoveMark(int fd) override;
  [[nodiscard]] SysResult<std::string> DoReadAccessAcl(int fd) override;
  [[nodiscard]] SysResult<void> DoSetAccessAcl(int fd, std::string_view value) override;
  [[nodiscard]] SysResult<std::size_t> DoReadAt(int fd, void* buffer, std::size_t size,
                                                std::uint64_t offset) override;
  [[nodiscard]] SysResult<FileInfo> DoStatFd(int fd) override;
  [[nodiscard]] SysResult<FileInfo> DoStatPath(const std::string& path) override;
  [[nodiscard]] SysResult<std::string> DoRealPath(const std::string& path) override;
  [[nodiscard]] SysResult<void> DoCheckWritable(const std::string& path) override;
  [[nodiscard]] SysResult<TempFile> DoCreateTemp(const std::string& folder,
                                                 std::string_view stem) override;
  [[nodiscard]] SysResult<void> DoNameTemp(TempFile& temp) override;
  [[nodiscard]] SysResult<std::size_t> DoWriteAt(int fd, const void* buffer, std::size_t size,
                                                 std::uint64_t offset) override;
  [[nodiscard]] SysResult<std::size_t> DoCopyRange(int from, std::uint64_t from_offset, int to,
                                                   std::uint64_t to_offset,
                                                   std::size_t size) override;
  [[nodiscard]] SysResult<void> DoFsync(int fd) override;
  [[nodiscard]] SysResult<void> DoChangeMode(int fd, mode_t mode) override;
  [[nodiscard]] SysResult<void> DoClose(int fd) override;
  [[nodiscard]] SysResult<void> DoRename(const std::string& from, const std::string& to,
                                         RenameMode mode) override;
  [[nodiscard]] SysResult<void> DoFsyncFolder(const std::string& folder) override;
  [[nodiscard]] SysResult<void> DoUnlink(const std::string& path) override;
  [[nodiscard]] SysResult<std::vector<std::string>> DoListOldTemps(
      const std::string& folder, std::string_view stem, std::int64_t modified_before_ns) override;
  [[nodiscard]] SysResult<void> DoCreateLockFile(const std::string& path,
                                                 std::string_view contents) override;
  [[nodiscard]] SysResult<std::string> DoReadLockFile(const std::string& path,
                                                      std::size_t max_size) override;
  [[nodiscard]] SysResult<void> DoRemoveLockFile(const std::string& path) override;
  bool DoProcessExists(int pid) override;
  bool DoOfficeRunning(std::string_view login) override;
};

// The identity of the file path names (symlinks followed, the name taken as its folder spells
// it): equal for hard links, symlinks and the case spellings of one name on a file system that
// ignores case. A batch groups its rows by it.
[[nodiscard]] SysResult<FileKey> FileKeyOf(FileSystem& fs, const std::string& path);

// path (symlinks resolved) with its file name spelled as its folder lists it: on a file system
// that ignores case, "ДИПЛОМ.DOCX" may reach "Диплом.docx", and a save must keep that name.
std::string SpelledAsListed(const std::string& path);

// The name's part that CreateTemp and the copy to recover from put between their prefix and
// suffix: the name itself, or, where the whole would pass the file system's 255 bytes, its
// start (cut at a character's end) and a hash of the whole name.
std::string ShortenedStem(std::string_view name, std::size_t room);

// The file mode creation mask of this process, read without changing it.
mode_t CurrentUmask();

// The folder part of a path ("." for a bare name) and the file name part.
std::string FolderOf(std::string_view path);
std::string FileNameOf(std::string_view path);
// The path as the user gave it, made absolute against the working folder without touching the
// disk (the path itself when there is no working folder).
std::string AbsolutePath(std::string_view path);

}  // namespace engine
