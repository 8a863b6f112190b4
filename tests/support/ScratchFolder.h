#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace test_support {

// A fresh folder that only this user can enter (0700), named after its purpose, removed with
// everything in it when the object goes, folders a test closed (mode 0) included. It does not
// follow symbolic links when it removes, nor remove anything outside itself.
class ScratchFolder {
 public:
  // A fresh folder under base, by default the system's temporary folder. Throws when it
  // cannot be made.
  explicit ScratchFolder(std::string_view purpose = "titlepage-test",
                         const std::filesystem::path& base = {});
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string operator/(std::string_view name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Removes path and everything under it, first opening to this user the folders a test closed;
// symbolic links are removed, not followed. Errors are ignored: what cannot go stays.
void RemoveTree(const std::filesystem::path& path);

}  // namespace test_support
