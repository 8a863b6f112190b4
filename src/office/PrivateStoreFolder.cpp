#include "office/PrivateStoreFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <vector>

#include "office/PrivateFolder.h"
#include "word/Errors.h"

namespace office {
namespace {

// Opens folder itself (a link there is refused) for reading its entries.
int OpenFolder(const std::string& folder) {
  return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The process id a store folder's name carries; 0 for any other name.
int PidOfName(std::string_view name) {
  if (name.substr(0, kStoreFolderPrefix.size()) != kStoreFolderPrefix) return 0;
  name.remove_prefix(kStoreFolderPrefix.size());
  int pid = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
  if (error != std::errc() || end == name.data() + name.size() || *end != '-') return 0;
  return pid;
}

// Removes the entries of the open folder fd (files only: we put nothing else there) and
// closes it.
void EmptyAndClose(int fd) {
  DIR* listing = ::fdopendir(fd);
  if (listing == nullptr) {
    ::close(fd);
    return;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  for (const std::string& name : names) (void)::unlinkat(::dirfd(listing), name.c_str(), 0);
  ::closedir(listing);
}

// Removes the store folders in parent that runs of this user left when they were killed.
void RemoveLeftovers(const std::string& parent) {
  const int parent_fd = OpenFolder(parent);
  if (parent_fd < 0) return;
  DIR* listing = ::fdopendir(parent_fd);
  if (listing == nullptr) {
    ::close(parent_fd);
    return;
  }
  std::vector<std::string> left;
  while (const dirent* entry = ::readdir(listing)) {
    const int pid = PidOfName(entry->d_name);
    // A process that still runs may be storing there now.
    if (pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH) left.emplace_back(entry->d_name);
  }
  for (const std::string& name : left) {
    const int fd =
        ::openat(::dirfd(listing), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_uid != ::geteuid()) {
      ::close(fd);  // someone else's: not ours to remove
      continue;
    }
    EmptyAndClose(fd);
    (void)::unlinkat(::dirfd(listing), name.c_str(), AT_REMOVEDIR);
  }
  ::closedir(listing);
}

std::vector<std::string> Candidates() {
  std::vector<std::string> folders;
  for (const char* variable : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] == '/') folders.emplace_back(value);
  }
  folders.emplace_back("/tmp");
  return folders;
}

}  // namespace

word::Result<std::unique_ptr<PrivateStoreFolder>> PrivateStoreFolder::Make() {
  int last_error = ENOENT;
  for (const std::string& parent : Candidates()) {
    if (!IsSafeParentFolder(parent)) continue;
    RemoveLeftovers(parent);
    std::string name = parent + "/" + std::string(kStoreFolderPrefix) + std::to_string(::getpid()) +
                       "-" + RandomName();
    errno = 0;
    const int fd = MakeNewPrivateFolder(name) ? OpenFolder(name) : -1;
    if (fd < 0) {
      last_error = errno != 0 ? errno : EPERM;
      continue;
    }
    return std::unique_ptr<PrivateStoreFolder>(new PrivateStoreFolder(fd, std::move(name)));
  }
  return word::Fail(
      word::OfficeFailed("нет личной папки для файла, который записывает LibreOffice: " +
                         word::FromErrno(last_error, "/tmp").description));
}

PrivateStoreFolder::~PrivateStoreFolder() {
  const int fd = ::dup(fd_);
  if (fd >= 0) EmptyAndClose(fd);
  ::close(fd_);
  (void)::rmdir(path_.c_str());
}

std::string PrivateStoreFolder::FileFor(std::string_view name) const {
  return path_ + "/" + std::string(name);
}

}  // namespace office
