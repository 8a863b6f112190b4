/*
 * Performs the engine's file operations through Linux system calls and hands failures back as
 * errno values. Control passes through two layers: a FileSystem method calls the Do method of the
 * same name, in most cases inside RetryInterrupted, and PosixFileSystem makes the system call
 * there. Close and ProcessExists call their Do method just once. Temporary files rest on a naming
 * scheme that the creating and the listing side share, so that leftovers can be found again by
 * stem. Lock files are built out of sight and then linked under their final name, so their
 * contents appear together with the name where the file system allows it.
 */
#include "engine/io/FileSystem.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace engine {
namespace {

// A signal may interrupt any call; a handful of retries is plenty, and a bound keeps a
// persistent EINTR (from a fault injector, say) from looping for ever.
constexpr int kInterruptRetries = 64;

// Makes the first call and then up to 64 more while the error is EINTR, so call may run 65 times
// and must bear being repeated from its start. If the last try is interrupted too, its EINTR goes
// to the caller.
template <class Call>
auto RetryInterrupted(Call call) {
  auto result = call();
  for (int attempt = 0; attempt < kInterruptRetries && !result && result.error() == EINTR;
       ++attempt) {
    result = call();
  }
  return result;
}

// Must be evaluated right after the failing call, since a later library call may overwrite errno.
// Where cleanup comes first, the code saves errno in a local instead.
tl::unexpected<int> Errno() { return tl::unexpected<int>(errno); }

FileInfo FromStat(const struct stat& st) {
  FileInfo info;
  info.device = st.st_dev;
  info.inode = st.st_ino;
  info.size = static_cast<std::uint64_t>(st.st_size);
  // Seconds and nanoseconds become one number that can be compared directly: 2 s and 5 ns give
  // 2000000005. The cast comes before the multiplication so that it is done in 64 bits.
  info.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  info.mode = st.st_mode;
  info.owner = st.st_uid;
  return info;
}

constexpr char kSuffixAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
// TempName's output and IsTempNameFor's check both depend on this length and on the alphabet;
// changing either makes temporary files left by an earlier run unrecognisable.
constexpr std::size_t kSuffixLength = 8;

std::string RandomSuffix() {
  // One generator for each thread, seeded at its first use, so threads need no lock here.
  // Uniqueness does not rest on it: callers create the file with O_EXCL and draw again on EEXIST.
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  std::string suffix(kSuffixLength, 'x');
  // The array's size counts the closing NUL, hence the minus one: 37 - 1 leaves the 36 usable
  // characters. A NUL in the suffix would cut the path short at c_str().
  for (char& c : suffix) c = kSuffixAlphabet[generator() % (sizeof kSuffixAlphabet - 1)];
  return suffix;
}

// The name CreateTemp gives a temporary file for stem: "." stem "." suffix ".tmp".
std::string TempName(std::string_view stem, std::string_view suffix) {
  // For stem "a" and suffix "abcd1234" this gives ".a.abcd1234.tmp". IsTempNameFor takes the same
  // form apart, so the two must change together.
  std::string name = ".";
  name.append(stem).append(".").append(suffix).append(".tmp");
  return name;
}

bool IsTempNameFor(std::string_view name, std::string_view stem) {
  std::string head = ".";
  head.append(stem).append(".");
  constexpr std::string_view kTail = ".tmp";
  // The exact length keeps one stem from claiming another's files: for "a" it is 3 + 8 + 4 = 15,
  // so ".a.b.abcd1234.tmp" with 17 characters, which belongs to "a.b", is refused. It also keeps
  // the substr calls below within the name.
  if (name.size() != head.size() + kSuffixLength + kTail.size()) return false;
  if (name.substr(0, head.size()) != head || name.substr(name.size() - kTail.size()) != kTail) {
    return false;
  }
  const std::string_view suffix = name.substr(head.size(), kSuffixLength);
  return suffix.find_first_not_of(kSuffixAlphabet) == std::string_view::npos;
}

// An empty folder gives the bare name, relative to the working directory, and "/" gives "/name"
// without a doubled slash.
std::string JoinPath(const std::string& folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  if (folder.back() == '/') return folder + std::string(name);
  return folder + "/" + std::string(name);
}

// Writes contents at the start of the new file fd; the errno of a failure, or 0.
int WriteWhole(int fd, std::string_view contents) {
  std::size_t done = 0;
  while (done < contents.size()) {
    // A write may take only part of the bytes: of 10, a first call may take 4, and the next then
    // starts at byte 4 and asks for 6.
    const ssize_t written = ::write(fd, contents.data() + done, contents.size() - done);
    // Retried here and not by RetryInterrupted, which would start the whole operation again
    // instead of going on from done.
    if (written < 0 && errno == EINTR) continue;
    // A write of 0 bytes sets no errno and would keep the loop turning without progress, so it is
    // reported as EIO.
    if (written <= 0) return written < 0 ? errno : EIO;
    done += static_cast<std::size_t>(written);
  }
  return 0;
}

// Creates the file at path with O_EXCL and writes contents into it; removes it again when
// the write fails.
[[nodiscard]] SysResult<void> CreateWritten(const std::string& path, std::string_view contents) {
  // O_EXCL makes an existing path fail with EEXIST, so the unlink below can only concern a file
  // created here.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return Errno();
  int error = WriteWhole(fd, contents);
  // An error from writing is kept over one from close, being the earlier cause. EINTR from close
  // is no failure, as Linux has released the descriptor by then.
  if (::close(fd) != 0 && errno != EINTR && error == 0) error = errno;
  if (error != 0) {
    ::unlink(path.c_str());
    return tl::unexpected<int>(error);
  }
  return {};
}

// The lock written whole beside its place, then hard-linked there (which fails on an
// existing lock as O_EXCL does). A file system without hard links gets the lock written in
// place.
[[nodiscard]] SysResult<void> CreateLockFileByLink(const std::string& path,
                                                   std::string_view contents) {
  std::string temp;
  for (int attempt = 0;; ++attempt) {
    // The temporary name lies in the lock's own folder because a hard link cannot cross file
    // systems.
    temp = path + "." + RandomSuffix();
    SysResult<void> written = CreateWritten(temp, contents);
    if (written) break;
    // Only a name already taken is worth another draw; after 16 names, attempts 0 to 15, the
    // EEXIST is returned as well.
    if (written.error() != EEXIST || attempt == 15) return written;
  }
  const int linked = ::link(temp.c_str(), path.c_str());
  // Saved before the unlink, which may change errno. The temporary name goes whether or not the
  // link succeeded; after a success the file lives on under path.
  const int error = errno;
  ::unlink(temp.c_str());
  if (linked == 0) return {};
  // These three are taken to mean that hard links are not available here. Others, EEXIST for a
  // lock already held among them, are the caller's answer.
  if (error != EPERM && error != EOPNOTSUPP && error != ENOSYS) {
    return tl::unexpected<int>(error);
  }
  // O_EXCL in CreateWritten still refuses an existing lock on this path, so two processes cannot
  // both create it.
  return CreateWritten(path, contents);
}

}  // namespace

// With no default label, a compiler's switch warning can point out an enumerator that has no name
// here. The return after the switch serves values outside the listed cases.
std::string_view FsStepName(FsStep step) {
  switch (step) {
    case FsStep::kOpen:
      return "open";
    case FsStep::kRead:
      return "read";
    case FsStep::kStat:
      return "stat";
    case FsStep::kRealPath:
      return "realpath";
    case FsStep::kAccess:
      return "access";
    case FsStep::kCreateTemp:
      return "create-temp";
    case FsStep::kWrite:
      return "write";
    case FsStep::kFsync:
      return "fsync";
    case FsStep::kChmod:
      return "chmod";
    case FsStep::kClose:
      return "close";
    case FsStep::kRename:
      return "rename";
    case FsStep::kFsyncFolder:
      return "fsync-folder";
    case FsStep::kUnlink:
      return "unlink";
    case FsStep::kListTemps:
      return "list-temps";
    case FsStep::kLockCreate:
      return "lock-create";
    case FsStep::kLockRead:
      return "lock-read";
    case FsStep::kLockRemove:
      return "lock-remove";
  }
  return "unknown";
}

bool FileInfo::IsRegular() const { return S_ISREG(mode); }
bool FileInfo::IsFolder() const { return S_ISDIR(mode); }

// Compares identity and content stamps only. A file renamed over the old one shows in the inode,
// an edit in place in the size or time; a change of mode or owner alone leaves the version the
// same.
bool FileInfo::SameVersion(const FileInfo& other) const {
  return device == other.device && inode == other.inode && size == other.size &&
         mtime_ns == other.mtime_ns;
}

SysResult<int> FileSystem::OpenRead(const std::string& path) {
  return RetryInterrupted([&] { return DoOpenRead(path); });
}
// The position travels as an argument, so a repeated call reads the same range again. The result
// may be shorter than size, and callers must loop, as SameContents and CopyContents do.
SysResult<std::size_t> FileSystem::ReadAt(int fd, void* buffer, std::size_t size,
                                          std::uint64_t offset) {
  return RetryInterrupted([&] { return DoReadAt(fd, buffer, size, offset); });
}
SysResult<FileInfo> FileSystem::StatFd(int fd) {
  return RetryInterrupted([&] { return DoStatFd(fd); });
}
SysResult<FileInfo> FileSystem::StatPath(const std::string& path) {
  return RetryInterrupted([&] { return DoStatPath(path); });
}
SysResult<std::string> FileSystem::RealPath(const std::string& path) {
  return RetryInterrupted([&] { return DoRealPath(path); });
}
SysResult<void> FileSystem::CheckWritable(const std::string& path) {
  return RetryInterrupted([&] { return DoCheckWritable(path); });
}
// A retry runs the whole search for a free name again, with fresh suffixes.
SysResult<TempFile> FileSystem::CreateTemp(const std::string& folder, std::string_view stem) {
  return RetryInterrupted([&] { return DoCreateTemp(folder, stem); });
}
SysResult<std::size_t> FileSystem::WriteAt(int fd, const void* buffer, std::size_t size,
                                           std::uint64_t offset) {
  return RetryInterrupted([&] { return DoWriteAt(fd, buffer, size, offset); });
}
SysResult<void> FileSystem::Fsync(int fd) {
  return RetryInterrupted([&] { return DoFsync(fd); });
}
SysResult<void> FileSystem::ChangeMode(int fd, mode_t mode) {
  return RetryInterrupted([&] { return DoChangeMode(fd, mode); });
}
SysResult<void> FileSystem::Close(int fd) {
  // Linux releases the descriptor even when close is interrupted; retrying could close a
  // descriptor another thread has opened meanwhile.
  SysResult<void> result = DoClose(fd);
  // Reported as success because the descriptor is gone; the caller must not close it again.
  if (!result && result.error() == EINTR) return {};
  return result;
}
SysResult<void> FileSystem::Rename(const std::string& from, const std::string& to,
                                   RenameMode mode) {
  return RetryInterrupted([&] { return DoRename(from, to, mode); });
}
SysResult<void> FileSystem::FsyncFolder(const std::string& folder) {
  return RetryInterrupted([&] { return DoFsyncFolder(folder); });
}
SysResult<void> FileSystem::Unlink(const std::string& path) {
  return RetryInterrupted([&] { return DoUnlink(path); });
}
SysResult<std::vector<std::string>> FileSystem::ListOldTemps(const std::string& folder,
                                                             std::string_view stem,
                                                             std::int64_t modified_before_ns) {
  return RetryInterrupted([&] { return DoListOldTemps(folder, stem, modified_before_ns); });
}
SysResult<void> FileSystem::CreateLockFile(const std::string& path, std::string_view contents) {
  return RetryInterrupted([&] { return DoCreateLockFile(path, contents); });
}
SysResult<std::string> FileSystem::ReadLockFile(const std::string& path, std::size_t max_size) {
  return RetryInterrupted([&] { return DoReadLockFile(path, max_size); });
}
SysResult<void> FileSystem::RemoveLockFile(const std::string& path) {
  return RetryInterrupted([&] { return DoRemoveLockFile(path); });
}
// Returns a plain bool with no error to inspect, so there is nothing for RetryInterrupted to act
// on.
bool FileSystem::ProcessExists(int pid) { return DoProcessExists(pid); }

SysResult<int> PosixFileSystem::DoOpenRead(const std::string& path) {
  // O_CLOEXEC keeps the descriptor from passing to programs started by exec. The caller owns it
  // and gives it back through Close.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Errno();
  return fd;
}

SysResult<std::size_t> PosixFileSystem::DoReadAt(int fd, void* buffer, std::size_t size,
                                                 std::uint64_t offset) {
  // Leaves the descriptor's own file position alone. A result of 0 for a nonzero size means the
  // offset is at or past the end of the file.
  const ssize_t got = ::pread(fd, buffer, size, static_cast<off_t>(offset));
  if (got < 0) return Errno();
  return static_cast<std::size_t>(got);
}

SysResult<FileInfo> PosixFileSystem::DoStatFd(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Errno();
  return FromStat(st);
}

SysResult<FileInfo> PosixFileSystem::DoStatPath(const std::string& path) {
  struct stat st {};
  // Follows symbolic links, so the result describes the target, and a dangling link fails with
  // ENOENT.
  if (::stat(path.c_str(), &st) != 0) return Errno();
  return FromStat(st);
}

SysResult<std::string> PosixFileSystem::DoRealPath(const std::string& path) {
  // Given a null buffer, realpath allocates the result itself, which is why it is freed below. The
  // path must exist; otherwise the call fails.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return Errno();
  std::string result = resolved;
  std::free(resolved);
  return result;
}

SysResult<void> PosixFileSystem::DoCheckWritable(const std::string& path) {
  // access judges by the process's real user and group, not the effective ones.
  if (::access(path.c_str(), W_OK) != 0) return Errno();
  return {};
}

SysResult<TempFile> PosixFileSystem::DoCreateTemp(const std::string& folder,
                                                  std::string_view stem) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string path = JoinPath(folder, TempName(stem, RandomSuffix()));
    // Mode 0600 keeps the unfinished contents to the owner; ChangeMode can set other permissions
    // through the descriptor.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) return TempFile{fd, std::move(path)};
    // Only a name collision leads to another try. EINTR also leaves here and is handled by the
    // wrapper.
    if (errno != EEXIST) return Errno();
  }
  return tl::unexpected<int>(EEXIST);
}

SysResult<std::size_t> PosixFileSystem::DoWriteAt(int fd, const void* buffer, std::size_t size,
                                                  std::uint64_t offset) {
  // May write fewer bytes than asked; the caller goes on from offset plus the returned count, as
  // CopyContents does.
  const ssize_t written = ::pwrite(fd, buffer, size, static_cast<off_t>(offset));
  if (written < 0) return Errno();
  return static_cast<std::size_t>(written);
}

SysResult<void> PosixFileSystem::DoFsync(int fd) {
  if (::fsync(fd) != 0) return Errno();
  return {};
}

SysResult<void> PosixFileSystem::DoChangeMode(int fd, mode_t mode) {
  if (::fchmod(fd, mode) != 0) return Errno();
  return {};
}

SysResult<void> PosixFileSystem::DoClose(int fd) {
  if (::close(fd) != 0) return Errno();
  return {};
}

SysResult<void> PosixFileSystem::DoRename(const std::string& from, const std::string& to,
                                          RenameMode mode) {
  if (mode == RenameMode::kReplace) {
    if (::rename(from.c_str(), to.c_str()) != 0) return Errno();
    return {};
  }
  // The kernel checks for the target and renames in one step, so no file created in between can be
  // overwritten. An existing target gives EEXIST, on which PlaceRecoveryCopy relies.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  // EINVAL and ENOSYS stand for a file system or kernel that lacks the flag and lead to the link
  // below; other errors are final.
  if (errno != EINVAL && errno != ENOSYS) return Errno();
  // A file system without RENAME_NOREPLACE: a hard link fails just as well on an existing
  // target.
  if (::link(from.c_str(), to.c_str()) != 0) return Errno();
  ::unlink(from.c_str());
  return {};
}

SysResult<void> PosixFileSystem::DoFsyncFolder(const std::string& folder) {
  // An empty folder means the working directory, matching JoinPath. O_DIRECTORY refuses anything
  // that is not a folder.
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Errno();
  const int synced = ::fsync(fd);
  // Kept before close, which may overwrite it.
  const int error = errno;
  ::close(fd);
  // Some file systems cannot sync a folder and say so with EINVAL; nothing more can be done.
  if (synced != 0 && error != EINVAL) return tl::unexpected<int>(error);
  return {};
}

SysResult<void> PosixFileSystem::DoUnlink(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return Errno();
  return {};
}

SysResult<std::vector<std::string>> PosixFileSystem::DoListOldTemps(
    const std::string& folder, std::string_view stem, std::int64_t modified_before_ns) {
  const int folder_fd =
      ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd < 0) return Errno();
  // On success the stream takes over folder_fd, and closedir closes it; the number stays usable
  // for fstatat until then. On failure it is still ours to close.
  DIR* listing = ::fdopendir(folder_fd);
  if (listing == nullptr) {
    const int error = errno;
    ::close(folder_fd);
    return tl::unexpected<int>(error);
  }
  std::vector<std::string> old;
  const uid_t user = ::geteuid();
  errno = 0;
  while (const dirent* entry = ::readdir(listing)) {
    if (!IsTempNameFor(entry->d_name, stem)) continue;
    struct stat st {};
    // Looks at the entry itself and not at a link's target, so a symbolic link with a matching
    // name fails the regular-file test below.
    if (::fstatat(folder_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    // The bound is strict: a file modified exactly at modified_before_ns is not listed. Files of
    // other users are left out as well.
    if (S_ISREG(st.st_mode) && st.st_uid == user && FromStat(st).mtime_ns < modified_before_ns) {
      old.push_back(JoinPath(folder, entry->d_name));
    }
    errno = 0;
  }
  const int error = errno;
  ::closedir(listing);
  if (error != 0) return tl::unexpected<int>(error);
  return old;
}

SysResult<void> PosixFileSystem::DoCreateLockFile(const std::string& path,
                                                  std::string_view contents) {
  // The lock appears under its name with its line, or not at all: an empty lock left by a
  // process killed between creating and writing would name nobody, and lock the document
  // for good. The line goes into a file without a name that is then linked under the
  // lock's; where the file system has no such files, into a named temporary one.
  const int fd = ::open(FolderOf(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
  if (fd >= 0) {
    if (const int error = WriteWhole(fd, contents); error != 0) {
      ::close(fd);
      return tl::unexpected<int>(error);
    }
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    // The descriptor must still be open here, since a file without a name vanishes at its last
    // close. AT_SYMLINK_FOLLOW links the file behind the /proc entry rather than the entry itself,
    // and an existing lock fails with EEXIST.
    const int linked = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW);
    const int error = errno;
    ::close(fd);
    if (linked == 0) return {};
    if (error != ENOENT) return tl::unexpected<int>(error);  // no /proc: try another way
  } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    return Errno();
  }
  return CreateLockFileByLink(path, contents);
}

SysResult<std::string> PosixFileSystem::DoReadLockFile(const std::string& path,
                                                       std::size_t max_size) {
  // O_NOFOLLOW makes a symbolic link in the lock's place fail with ELOOP instead of reading its
  // target.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return Errno();
  std::string contents(max_size, '\0');
  std::size_t done = 0;
  // Stops at max_size or at the end of the file, whichever comes first, so a longer file comes
  // back cut to max_size bytes with no error.
  while (done < max_size) {
    const ssize_t got = ::read(fd, contents.data() + done, max_size - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int error = errno;
      ::close(fd);
      return tl::unexpected<int>(error);
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  ::close(fd);
  contents.resize(done);
  return contents;
}

SysResult<void> PosixFileSystem::DoRemoveLockFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return Errno();
  return {};
}

bool PosixFileSystem::DoProcessExists(int pid) {
  // For kill, 0 and negative numbers address process groups or all processes, so they must not
  // reach the call.
  if (pid <= 0) return false;
  // Signal 0 delivers nothing and only checks the target. EPERM means the process exists but may
  // not be signalled by this user.
  return ::kill(pid, 0) == 0 || errno == EPERM;
}

// Works on the text alone: "/a/b.txt" gives "/a", "b.txt" gives "." and "/b" gives "/". The result
// is never empty for these forms, so it can be opened as a folder.
std::string FolderOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

std::string FileNameOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return std::string(path);
  // A path ending in a slash gives an empty name.
  return std::string(path.substr(slash + 1));
}

std::string AbsolutePath(std::string_view path) {
  std::error_code error;
  // The error_code overload reports a failure, such as an unreadable working directory, without
  // throwing; the path then comes back unchanged.
  std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(path), error);
  if (error) return std::string(path);
  // Removes "." and ".." by text only: "/a/x/../b" becomes "/a/b" even if x is a symbolic link.
  // RealPath asks the file system instead.
  return absolute.lexically_normal().string();
}

}  // namespace engine
