/*
 * Puts programs and files where another local user can get at them. The functions that hand out
 * paths first ask OthersCanReach and give back the path they got when it says yes; otherwise they
 * fill one folder per process under /tmp, with bin and lib for programs, files for data and
 * scratch for work folders.
 */
#include "ReachableCopy.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <system_error>

namespace test_support {
namespace {

namespace fs = std::filesystem;

// The process's reachable folder, made at the first need and removed at exit.
class ReachableFolder {
 public:
  static ReachableFolder& Get() {
    static ReachableFolder folder;
    return folder;
  }
  ~ReachableFolder() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  ReachableFolder(const ReachableFolder&) = delete;
  ReachableFolder& operator=(const ReachableFolder&) = delete;

  const fs::path& path() {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (path_.empty()) {
      std::string pattern = (fs::path("/tmp") / "titlepage-reachable-XXXXXX").string();
      if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
      // Everyone may enter and read; only we may change what is inside.
      if (::chmod(pattern.c_str(), 0755) != 0) throw std::runtime_error("chmod failed");
      // Set only once both calls have succeeded, so after a failure the next call starts afresh.
      path_ = pattern;
    }
    return path_;
  }

 private:
  ReachableFolder() = default;
  std::mutex mutex_;
  fs::path path_;
};

constexpr fs::perms kOpenFolder = fs::perms::owner_all | fs::perms::group_read |
                                  fs::perms::group_exec | fs::perms::others_read |
                                  fs::perms::others_exec;

// folder and the folders above it up to top made, each 0755 whatever the umask.
void MakeFolders(const fs::path& top, const fs::path& folder) {
  // Stops at top, whose mode is already set, and goes upwards first so that a parent exists before
  // its child: for top/lib/a it makes lib, then a.
  if (folder == top || !folder.has_parent_path() || folder == folder.parent_path()) return;
  MakeFolders(top, folder.parent_path());
  std::error_code ignored;
  fs::create_directory(folder, ignored);
  fs::permissions(folder, kOpenFolder, ignored);
}

// target made a link to source (the same file, so the same bytes and mode), else a copy.
void Mirror(const fs::path& top, const fs::path& source, const fs::path& target) {
  std::error_code error;
  MakeFolders(top, target.parent_path());
  if (fs::exists(target, error)) return;
  fs::create_hard_link(source, target, error);
  // A hard link cannot cross file systems, hence the copy, which throws if it fails too. No mode
  // is set here, because a link shares its mode with the original.
  if (error) fs::copy_file(source, target, fs::copy_options::overwrite_existing);
}

}  // namespace

bool OthersCanReach(const fs::path& path) {
  std::error_code error;
  // Only the folders are tested, from the nearest up to the root, so path itself need not exist.
  // For /home/a/b/prog with /home/a at 0700, b may pass but a gives false.
  fs::path folder = fs::absolute(path, error).parent_path();
  for (;; folder = folder.parent_path()) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || (info.st_mode & S_IXOTH) == 0) return false;
    if (folder == folder.root_path()) return true;
  }
}

std::string ReachableProgram(const std::string& path) {
  if (OthersCanReach(path)) return path;
  const fs::path program(path);
  const fs::path top = ReachableFolder::Get().path();
  // bin and lib sit side by side under top, so ../lib seen from the copy is the mirrored one.
  const fs::path copy = top / "bin" / program.filename();
  Mirror(top, program, copy);
  // The modules the program loads from ../lib, relative to its own folder.
  const fs::path modules = program.parent_path().parent_path() / "lib";
  std::error_code error;
  if (fs::is_directory(modules, error)) {
    for (const auto& entry : fs::recursive_directory_iterator(modules)) {
      if (entry.is_regular_file()) {
        Mirror(top, entry.path(), top / "lib" / fs::relative(entry.path(), modules));
      }
    }
  }
  return copy.string();
}

fs::path ReachableFile(const fs::path& path) {
  if (OthersCanReach(path)) return path;
  const fs::path top = ReachableFolder::Get().path();
  const fs::path copy = top / "files" / path.filename();
  std::error_code error;
  if (!fs::exists(copy, error)) {
    MakeFolders(top, copy.parent_path());
    // A copy and not a link, since the mode set next would otherwise change the original too.
    fs::copy_file(path, copy);
    fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read);
  }
  return copy;
}

fs::path ReachableScratchBase(const fs::path& fallback) {
  // The extra name x puts fallback itself among the folders tested, as OthersCanReach starts at
  // the parent.
  if (OthersCanReach(fallback / "x")) return fallback;
  const fs::path top = ReachableFolder::Get().path();
  MakeFolders(top, top / "scratch");
  return top / "scratch";
}

}  // namespace test_support
