#include "ScratchFolder.h"

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <system_error>

namespace test_support {

namespace fs = std::filesystem;

namespace {

std::atomic<int> serial{0};

// Gives this user back every folder under path (a test may have taken its rights away), so
// that remove_all can enter them.
void OpenFolders(const fs::path& path) {
  std::error_code ignored;
  if (!fs::is_directory(fs::symlink_status(path, ignored))) return;
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
  for (fs::directory_iterator entry(path, ignored), end; !ignored && entry != end;
       entry.increment(ignored)) {
    OpenFolders(entry->path());
  }
}

}  // namespace

ScratchFolder::ScratchFolder(std::string_view purpose, const fs::path& base) {
  const fs::path under = base.empty() ? fs::temp_directory_path() : base;
  fs::create_directories(under);
  std::string pattern = (under / (std::string(purpose) + "-" + std::to_string(::getpid()) + "-" +
                                  std::to_string(serial++) + "-XXXXXX"))
                            .string();
  // mkdtemp makes the folder 0700 whatever the umask.
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
  }
  path_ = pattern;
}

ScratchFolder::~ScratchFolder() { RemoveTree(path_); }

void RemoveTree(const fs::path& path) {
  if (path.empty()) return;
  OpenFolders(path);
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

}  // namespace test_support
