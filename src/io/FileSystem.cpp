#include "io/FileSystem.h"

#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "text/Ascii.h"
#include "text/Utf8.h"
#include "unicodemodule/Unicode.h"

namespace engine {
namespace {

// A signal may interrupt any call; a handful of retries is plenty, and a bound keeps a
// persistent EINTR (from a fault injector, say) from looping for ever.
constexpr int kInterruptRetries = 64;

template <class Call>
auto RetryInterrupted(Call call) {
  auto result = call();
  for (int attempt = 0; attempt < kInterruptRetries && !result && result.error() == EINTR;
       ++attempt) {
    result = call();
  }
  return result;
}

tl::unexpected<int> Errno() { return tl::unexpected<int>(errno); }

FileInfo FromStat(const struct stat& st) {
  FileInfo info;
  info.device = st.st_dev;
  info.inode = st.st_ino;
  info.size = static_cast<std::uint64_t>(st.st_size);
  info.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  info.mode = st.st_mode;
  info.owner = st.st_uid;
  info.group = st.st_gid;
  info.links = static_cast<std::uint64_t>(st.st_nlink);
  return info;
}

// Our mark on the files we make beside a document. Nobody else writes this attribute, so a
// user's own file that happens to be named like one of ours is never taken for one.
constexpr char kMarkAttribute[] = "user.titlepage.save";
// What the mark of a temporary file says.
constexpr std::string_view kTempMark = "temp";
// The longest file name the file systems we write to allow, in bytes.
constexpr std::size_t kMaxNameBytes = 255;

// A file system that keeps no modes or owners, or no extended attributes.
bool Unsupported(int error) { return error == ENOSYS || error == EOPNOTSUPP || error == ENOTSUP; }

// Whether an extended attribute of a document belongs to its identity and is copied.
bool KeptAttribute(std::string_view name) {
  if (name == kMarkAttribute) return false;
  return name.substr(0, 5) == "user." || name == "system.posix_acl_access";
}

std::uint32_t NameHash(std::string_view name) {
  std::uint32_t hash = 2166136261u;  // FNV-1a
  for (char c : name) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  return hash;
}

constexpr char kSuffixAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kSuffixLength = 8;

std::string RandomSuffix() {
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  std::string suffix(kSuffixLength, 'x');
  for (char& c : suffix) c = kSuffixAlphabet[generator() % (sizeof kSuffixAlphabet - 1)];
  return suffix;
}

// What CreateTemp adds to a stem: "." before, "." suffix ".tmp" after.
constexpr std::size_t kTempNameExtra = 1 + 1 + kSuffixLength + 4;

// The name CreateTemp gives a temporary file for stem: "." stem "." suffix ".tmp", with the
// stem shortened when the whole would be too long a name.
std::string TempName(std::string_view stem, std::string_view suffix) {
  std::string name = ".";
  name.append(ShortenedStem(stem, kMaxNameBytes - kTempNameExtra))
      .append(".")
      .append(suffix)
      .append(".tmp");
  return name;
}

bool IsTempNameFor(std::string_view name, std::string_view stem) {
  std::string head = ".";
  head.append(ShortenedStem(stem, kMaxNameBytes - kTempNameExtra)).append(".");
  constexpr std::string_view kTail = ".tmp";
  if (name.size() != head.size() + kSuffixLength + kTail.size()) return false;
  if (name.substr(0, head.size()) != head || name.substr(name.size() - kTail.size()) != kTail) {
    return false;
  }
  const std::string_view suffix = name.substr(head.size(), kSuffixLength);
  return suffix.find_first_not_of(kSuffixAlphabet) == std::string_view::npos;
}

std::string JoinPath(const std::string& folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  if (folder.back() == '/') return folder + std::string(name);
  return folder + "/" + std::string(name);
}

// Writes contents at the start of the new file fd; the errno of a failure, or 0.
int WriteWhole(int fd, std::string_view contents) {
  std::size_t done = 0;
  while (done < contents.size()) {
    const ssize_t written = ::write(fd, contents.data() + done, contents.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return written < 0 ? errno : EIO;
    done += static_cast<std::size_t>(written);
  }
  return 0;
}

// Creates the file at path with O_EXCL and writes contents into it; removes it again when
// the write fails.
[[nodiscard]] SysResult<void> CreateWritten(const std::string& path, std::string_view contents) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return Errno();
  int error = WriteWhole(fd, contents);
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
    temp = path + "." + RandomSuffix();
    SysResult<void> written = CreateWritten(temp, contents);
    if (written) break;
    if (written.error() != EEXIST || attempt == 15) return written;
  }
  const int linked = ::link(temp.c_str(), path.c_str());
  const int error = errno;
  ::unlink(temp.c_str());
  if (linked == 0) return {};
  if (error != EPERM && error != EOPNOTSUPP && error != ENOSYS) {
    return tl::unexpected<int>(error);
  }
  return CreateWritten(path, contents);
}

}  // namespace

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
    case FsStep::kNameTemp:
      return "name-temp";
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
    case FsStep::kChown:
      return "chown";
    case FsStep::kAttributes:
      return "xattr";
    case FsStep::kOpenWrite:
      return "open-write";
    case FsStep::kTruncate:
      return "truncate";
  }
  return "unknown";
}

bool FileInfo::IsRegular() const { return S_ISREG(mode); }
bool FileInfo::IsFolder() const { return S_ISDIR(mode); }

bool FileInfo::SameVersion(const FileInfo& other) const {
  return device == other.device && inode == other.inode && size == other.size &&
         mtime_ns == other.mtime_ns;
}

SysResult<int> FileSystem::OpenRead(const std::string& path) {
  return RetryInterrupted([&] { return DoOpenRead(path); });
}
SysResult<int> FileSystem::OpenOwnFile(const std::string& path) {
  return RetryInterrupted([&] { return DoOpenOwnFile(path); });
}
SysResult<int> FileSystem::OpenWrite(const std::string& path) {
  return RetryInterrupted([&] { return DoOpenWrite(path); });
}
SysResult<void> FileSystem::Truncate(int fd, std::uint64_t size) {
  return RetryInterrupted([&] { return DoTruncate(fd, size); });
}
SysResult<void> FileSystem::ChangeOwner(int fd, uid_t owner, gid_t group) {
  SysResult<void> result = RetryInterrupted([&] { return DoChangeOwner(fd, owner, group); });
  if (!result && Unsupported(result.error())) return {};
  return result;
}
SysResult<void> FileSystem::CopyAttributes(int from_fd, int to_fd) {
  return RetryInterrupted([&] { return DoCopyAttributes(from_fd, to_fd); });
}
SysResult<void> FileSystem::SetMark(int fd, std::string_view value) {
  return RetryInterrupted([&] { return DoSetMark(fd, value); });
}
SysResult<std::string> FileSystem::ReadMark(int fd) {
  return RetryInterrupted([&] { return DoReadMark(fd); });
}
SysResult<void> FileSystem::RemoveMark(int fd) {
  return RetryInterrupted([&] { return DoRemoveMark(fd); });
}
SysResult<std::string> FileSystem::ReadAccessAcl(int fd) {
  return RetryInterrupted([&] { return DoReadAccessAcl(fd); });
}
SysResult<void> FileSystem::SetAccessAcl(int fd, std::string_view value) {
  return RetryInterrupted([&] { return DoSetAccessAcl(fd, value); });
}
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
SysResult<TempFile> FileSystem::CreateTemp(const std::string& folder, std::string_view stem) {
  return RetryInterrupted([&] { return DoCreateTemp(folder, stem); });
}
SysResult<void> FileSystem::NameTemp(TempFile& temp) {
  return RetryInterrupted([&] { return DoNameTemp(temp); });
}
SysResult<std::size_t> FileSystem::WriteAt(int fd, const void* buffer, std::size_t size,
                                           std::uint64_t offset) {
  return RetryInterrupted([&] { return DoWriteAt(fd, buffer, size, offset); });
}
SysResult<std::size_t> FileSystem::CopyRange(int from, std::uint64_t from_offset, int to,
                                             std::uint64_t to_offset, std::size_t size) {
  return RetryInterrupted([&] { return DoCopyRange(from, from_offset, to, to_offset, size); });
}
SysResult<std::size_t> FileSystem::DoCopyRange(int /*from*/, std::uint64_t /*from_offset*/,
                                               int /*to*/, std::uint64_t /*to_offset*/,
                                               std::size_t /*size*/) {
  return tl::unexpected(ENOSYS);
}
SysResult<void> FileSystem::Fsync(int fd) {
  return RetryInterrupted([&] { return DoFsync(fd); });
}
SysResult<void> FileSystem::ChangeMode(int fd, mode_t mode) {
  SysResult<void> result = RetryInterrupted([&] { return DoChangeMode(fd, mode); });
  // A FAT file system under FUSE has no modes and says so; that is no reason to fail a save.
  if (!result && Unsupported(result.error())) return {};
  return result;
}
SysResult<void> FileSystem::Close(int fd) {
  // Linux releases the descriptor even when close is interrupted; retrying could close a
  // descriptor another thread has opened meanwhile.
  SysResult<void> result = DoClose(fd);
  if (!result && result.error() == EINTR) return {};
  return result;
}
SysResult<void> FileSystem::Rename(const std::string& from, const std::string& to,
                                   RenameMode mode) {
  return RetryInterrupted([&] { return DoRename(from, to, mode); });
}
namespace {

// Calls that sync one folder at the same time share their fsync: each returns after an fsync
// of the folder that began after the call did, so every rename made before the call is on
// disk when it returns, as if it had made its own. Threads that save many documents into one
// folder (a batch) then make one fsync for all the renames of the moment, not one each.
class FolderSyncs {
 public:
  static FolderSyncs& Shared() {
    static FolderSyncs syncs;
    return syncs;
  }

  // Runs sync, or waits for a sync of another caller that covers this one; domain tells
  // apart file systems whose syncs do not stand for each other.
  template <class Sync>
  SysResult<void> Run(const void* domain, const std::string& folder, Sync sync) {
    std::unique_lock<std::mutex> lock(mutex_);
    const Key key{domain, folder};
    Folder& state = folders_[key];
    ++state.callers;
    const std::uint64_t mine = ++state.arrived;
    while (state.finished < mine) {
      if (state.running) {
        state.done.wait(lock);
        continue;
      }
      // Lead the next sync: it covers every call that has arrived so far.
      state.running = true;
      const std::uint64_t from = state.finished;
      const std::uint64_t covers = state.arrived;
      lock.unlock();
      const SysResult<void> synced = sync();
      lock.lock();
      state.running = false;
      state.finished = covers;
      if (!synced) state.failures.push_back({from, covers, synced.error()});
      state.done.notify_all();
    }
    // The first sync that covered this call decides: a later success may not stand for
    // what a failed one lost.
    int error = 0;
    for (const Failure& failure : state.failures) {
      if (failure.after < mine && mine <= failure.through) error = failure.error;
    }
    if (--state.callers == 0) folders_.erase(key);
    if (error != 0) return tl::unexpected<int>(error);
    return {};
  }

 private:
  using Key = std::pair<const void*, std::string>;
  struct Failure {
    std::uint64_t after;    // the calls numbered after this...
    std::uint64_t through;  // ...and up to this one were first covered by a failed sync
    int error;
  };
  struct Folder {
    std::uint64_t arrived = 0;   // calls numbered so far
    std::uint64_t finished = 0;  // calls covered by a finished sync
    bool running = false;
    int callers = 0;  // calls inside Run; the state goes when the last leaves
    std::vector<Failure> failures;
    std::condition_variable done;
  };

  std::mutex mutex_;
  std::map<Key, Folder> folders_;
};

}  // namespace

SysResult<void> FileSystem::FsyncFolder(const std::string& folder) {
  return FolderSyncs::Shared().Run(SyncDomain(), folder, [&] {
    return RetryInterrupted([&] { return DoFsyncFolder(folder); });
  });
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
bool FileSystem::ProcessExists(int pid) { return DoProcessExists(pid); }
bool FileSystem::OfficeRunning(std::string_view login) { return DoOfficeRunning(login); }

SysResult<int> PosixFileSystem::DoOpenRead(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return Errno();
  return fd;
}

namespace {

// Opens path with flags, never following a symlink nor waiting on a FIFO; anything but a
// regular file is refused with EINVAL.
[[nodiscard]] SysResult<int> OpenRegular(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return Errno();
  struct stat st {};
  const int error = ::fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : EINVAL;
  if (error != 0) {
    ::close(fd);
    return tl::unexpected<int>(error);
  }
  return fd;
}

}  // namespace

SysResult<int> PosixFileSystem::DoOpenOwnFile(const std::string& path) {
  return OpenRegular(path, O_RDONLY);
}

SysResult<int> PosixFileSystem::DoOpenWrite(const std::string& path) {
  return OpenRegular(path, O_RDWR);
}

SysResult<void> PosixFileSystem::DoTruncate(int fd, std::uint64_t size) {
  if (::ftruncate(fd, static_cast<off_t>(size)) != 0) return Errno();
  return {};
}

SysResult<void> PosixFileSystem::DoChangeOwner(int fd, uid_t owner, gid_t group) {
  if (::fchown(fd, owner, group) != 0) return Errno();
  return {};
}

SysResult<void> PosixFileSystem::DoCopyAttributes(int from_fd, int to_fd) {
  const ssize_t listed = ::flistxattr(from_fd, nullptr, 0);
  if (listed < 0) return Unsupported(errno) ? SysResult<void>() : Errno();
  std::string names(static_cast<std::size_t>(listed), '\0');
  const ssize_t got = ::flistxattr(from_fd, names.data(), names.size());
  if (got < 0) return Errno();  // ERANGE: the list grew meanwhile; the save fails cleanly
  names.resize(static_cast<std::size_t>(got));
  for (std::size_t start = 0; start < names.size();) {
    const std::string name = names.c_str() + start;
    start += name.size() + 1;
    if (!KeptAttribute(name)) continue;
    const ssize_t size = ::fgetxattr(from_fd, name.c_str(), nullptr, 0);
    if (size < 0) return Errno();
    std::string value(static_cast<std::size_t>(size), '\0');
    const ssize_t read = ::fgetxattr(from_fd, name.c_str(), value.data(), value.size());
    if (read < 0) return Errno();
    if (::fsetxattr(to_fd, name.c_str(), value.data(), static_cast<std::size_t>(read), 0) != 0) {
      return Errno();
    }
  }
  return {};
}

SysResult<void> PosixFileSystem::DoSetMark(int fd, std::string_view value) {
  if (::fsetxattr(fd, kMarkAttribute, value.data(), value.size(), 0) != 0) return Errno();
  return {};
}

SysResult<std::string> PosixFileSystem::DoReadAccessAcl(int fd) {
  const ssize_t size = ::fgetxattr(fd, "system.posix_acl_access", nullptr, 0);
  if (size < 0) return Errno();
  std::string value(static_cast<std::size_t>(size), '\0');
  const ssize_t got = ::fgetxattr(fd, "system.posix_acl_access", value.data(), value.size());
  if (got < 0) return Errno();
  value.resize(static_cast<std::size_t>(got));
  return value;
}

SysResult<void> PosixFileSystem::DoSetAccessAcl(int fd, std::string_view value) {
  if (::fsetxattr(fd, "system.posix_acl_access", value.data(), value.size(), 0) != 0) {
    return Errno();
  }
  return {};
}

SysResult<std::string> PosixFileSystem::DoReadMark(int fd) {
  char value[256];
  const ssize_t got = ::fgetxattr(fd, kMarkAttribute, value, sizeof value);
  if (got < 0) return Errno();
  return std::string(value, static_cast<std::size_t>(got));
}

SysResult<void> PosixFileSystem::DoRemoveMark(int fd) {
  if (::fremovexattr(fd, kMarkAttribute) != 0 && errno != ENODATA) return Errno();
  return {};
}

SysResult<std::size_t> PosixFileSystem::DoReadAt(int fd, void* buffer, std::size_t size,
                                                 std::uint64_t offset) {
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
  if (::stat(path.c_str(), &st) != 0) return Errno();
  return FromStat(st);
}

SysResult<std::string> PosixFileSystem::DoRealPath(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return Errno();
  std::string result = resolved;
  std::free(resolved);
  return result;
}

SysResult<void> PosixFileSystem::DoCheckWritable(const std::string& path) {
  if (::access(path.c_str(), W_OK) != 0) return Errno();
  return {};
}

namespace {

// A file without a name is linked under one through /proc/self/fd (linkat with AT_EMPTY_PATH
// needs a privilege); without /proc, temporary files are made with their names.
bool CanNameUnnamedFiles() {
  static const bool can = ::access("/proc/self/fd", X_OK) == 0;
  return can;
}

std::string DescriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

}  // namespace

SysResult<TempFile> PosixFileSystem::DoCreateTemp(const std::string& folder,
                                                  std::string_view stem) {
  // Without the mark (a file system without extended attributes) a file left by a killed
  // save is never tidied away: better kept than a user's file taken for it.
  const auto mark = [](int fd) {
    (void)::fsetxattr(fd, kMarkAttribute, kTempMark.data(), kTempMark.size(), 0);
  };
  if (CanNameUnnamedFiles()) {
    // A new name in the folder would make the file's fsync write the folder too (ext4
    // without a journal does), while other saves wait on it: the name comes after the fsync.
    const int fd =
        ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) {
      mark(fd);
      return TempFile{fd, JoinPath(folder, TempName(stem, RandomSuffix())), false,
                      std::string(stem)};
    }
    // A file system without such files (FAT, network ones) makes a named one; a folder that
    // refuses files refuses that too, with its own error.
  }
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string path = JoinPath(folder, TempName(stem, RandomSuffix()));
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      mark(fd);
      return TempFile{fd, std::move(path), true, std::string(stem)};
    }
    if (errno != EEXIST) return Errno();
  }
  return tl::unexpected<int>(EEXIST);
}

SysResult<void> PosixFileSystem::DoNameTemp(TempFile& temp) {
  if (temp.named) return {};
  const std::string self = DescriptorPath(temp.fd);
  const std::string folder = FolderOf(temp.path);
  for (int attempt = 0; attempt < 16; ++attempt) {
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      temp.named = true;
      return {};
    }
    if (errno != EEXIST) return Errno();
    temp.path = JoinPath(folder, TempName(temp.stem, RandomSuffix()));
  }
  return tl::unexpected<int>(EEXIST);
}

SysResult<std::size_t> PosixFileSystem::DoWriteAt(int fd, const void* buffer, std::size_t size,
                                                  std::uint64_t offset) {
  const ssize_t written = ::pwrite(fd, buffer, size, static_cast<off_t>(offset));
  if (written < 0) return Errno();
  return static_cast<std::size_t>(written);
}

SysResult<std::size_t> PosixFileSystem::DoCopyRange(int from, std::uint64_t from_offset, int to,
                                                    std::uint64_t to_offset, std::size_t size) {
  auto in = static_cast<loff_t>(from_offset);
  auto out = static_cast<loff_t>(to_offset);
  const ssize_t copied = ::copy_file_range(from, &in, to, &out, size, 0);
  if (copied < 0) return Errno();
  return static_cast<std::size_t>(copied);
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
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS) return Errno();
  // A file system without RENAME_NOREPLACE: a hard link fails just as well on an existing
  // target.
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return {};
  }
  if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) return Errno();
  // Nor hard links (FAT under FUSE): look, then rename. Another program creating the name in
  // between would be replaced; such a file system offers nothing better.
  struct stat st {};
  if (::lstat(to.c_str(), &st) == 0) return tl::unexpected<int>(EEXIST);
  if (errno != ENOENT) return Errno();
  if (::rename(from.c_str(), to.c_str()) != 0) return Errno();
  return {};
}

const void* PosixFileSystem::SyncDomain() const {
  static const char kRealFiles = 0;  // every instance reaches the same disks
  return &kRealFiles;
}

SysResult<void> PosixFileSystem::DoFsyncFolder(const std::string& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Errno();
  const int synced = ::fsync(fd);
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

namespace {

bool CarriesTempMark(int folder_fd, const char* name) {
  const int fd = ::openat(folder_fd, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  char value[16];
  const ssize_t got = ::fgetxattr(fd, kMarkAttribute, value, sizeof value);
  ::close(fd);
  return got >= 0 && std::string_view(value, static_cast<std::size_t>(got)) == kTempMark;
}

}  // namespace

SysResult<std::vector<std::string>> PosixFileSystem::DoListOldTemps(
    const std::string& folder, std::string_view stem, std::int64_t modified_before_ns) {
  const int folder_fd =
      ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd < 0) return Errno();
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
    if (::fstatat(folder_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(st.st_mode) && st.st_uid == user && FromStat(st).mtime_ns < modified_before_ns &&
        CarriesTempMark(folder_fd, entry->d_name)) {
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
  SysResult<int> opened = OpenRegular(path, O_RDONLY);
  if (!opened) return tl::unexpected<int>(opened.error());
  const int fd = *opened;
  std::string contents(max_size, '\0');
  std::size_t done = 0;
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
  if (pid <= 0) return false;
  return ::kill(pid, 0) == 0 || errno == EPERM;
}

bool PosixFileSystem::DoOfficeRunning(std::string_view login) {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  const std::string name(login);
  if (::getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr) {
    return false;  // no such user here: none of his programs runs
  }
  DIR* processes = ::opendir("/proc");
  if (processes == nullptr) return true;  // cannot tell: assume it runs
  bool running = false;
  while (const dirent* process = ::readdir(processes)) {
    const std::string pid = process->d_name;
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    struct stat info {};
    if (::stat(("/proc/" + pid).c_str(), &info) != 0 || info.st_uid != found->pw_uid) continue;
    std::ifstream comm("/proc/" + pid + "/comm");
    std::string command;
    std::getline(comm, command);
    // soffice.bin is LibreOffice's own process; oosplash starts and waits for it.
    if (command == "soffice.bin" || command == "soffice" || command == "oosplash") {
      running = true;
      break;
    }
  }
  ::closedir(processes);
  return running;
}

namespace {

// The name under which folder lists the file that name reaches: name itself, or, on a file
// system that ignores case (exFAT, FAT), the one listed entry equal to it but for case.
std::string ListedSpelling(const std::string& folder, const std::string& name) {
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) return name;
  const std::string folded = unicodemodule::FoldName(name);
  std::string found;
  int matches = 0;
  bool exact = false;
  while (const dirent* entry = ::readdir(listing)) {
    if (name == entry->d_name) exact = true;
    if (!exact && unicodemodule::FoldName(entry->d_name) == folded) {
      found = entry->d_name;
      ++matches;
    }
  }
  ::closedir(listing);
  return exact || matches != 1 ? name : found;
}

// True when another spelling of name than its own reaches a file in folder: a file system
// that ignores case (or a second file on one that does not, which only a listing tells
// apart). False is the common case, and then name is as its folder lists it: no listing needed.
bool OtherSpellingExists(const std::string& folder, const std::string& name) {
  std::string other = unicodemodule::FoldName(name);
  if (other == name) other = text::ToAsciiUpper(name);
  if (other == name) return false;
  struct stat st {};
  return ::stat(JoinPath(folder, other).c_str(), &st) == 0;
}

}  // namespace

std::string SpelledAsListed(const std::string& path) {
  const std::string folder = FolderOf(path);
  const std::string name = FileNameOf(path);
  if (!OtherSpellingExists(folder, name)) return path;
  return JoinPath(folder, ListedSpelling(folder, name));
}

SysResult<FileKey> FileKeyOf(FileSystem& fs, const std::string& path) {
  SysResult<std::string> real = fs.RealPath(path);
  if (!real) return tl::unexpected<int>(real.error());
  // A file system that ignores case may give each spelling of a name its own inode number
  // (exFAT under FUSE does): the file is asked for under the name its folder lists.
  // A listing costs a read of the whole folder, which a batch of a thousand documents in one
  // folder would repeat for each: it is made only where another spelling reaches a file.
  const std::string folder = FolderOf(*real);
  const std::string name = FileNameOf(*real);
  const std::string listed =
      OtherSpellingExists(folder, name) ? ListedSpelling(folder, name) : name;
  SysResult<FileInfo> info = fs.StatPath((folder == "/" ? "" : folder) + "/" + listed);
  if (!info) return tl::unexpected<int>(info.error());
  return FileKey{info->device, info->inode};
}

std::string ShortenedStem(std::string_view name, std::size_t room) {
  if (name.size() <= room) return std::string(name);
  constexpr std::size_t kHashLength = 9;  // "~" and eight hex digits
  // Cut at the start of a character, never inside one.
  const std::size_t keep =
      text::CharacterStartAtOrBefore(name, room > kHashLength ? room - kHashLength : 0);
  char hash[16];
  std::snprintf(hash, sizeof hash, "~%08x", static_cast<unsigned>(NameHash(name)));
  return std::string(name.substr(0, keep)) + hash;
}

mode_t CurrentUmask() {
  // /proc tells it without changing it; umask() itself can only be read by setting it, which
  // another thread creating a file meanwhile would notice.
  if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
    char line[256];
    unsigned mask = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, status) != nullptr) {
      found = std::sscanf(line, "Umask: %o", &mask) == 1;
    }
    std::fclose(status);
    if (found) return static_cast<mode_t>(mask & 0777);
  }
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}

std::string FolderOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

std::string FileNameOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return std::string(path);
  return std::string(path.substr(slash + 1));
}

std::string AbsolutePath(std::string_view path) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(path), error);
  if (error) return std::string(path);
  return absolute.lexically_normal().string();
}

}  // namespace engine
