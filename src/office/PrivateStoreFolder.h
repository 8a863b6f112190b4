#pragma once

// The folder LibreOffice stores a document into before the engine's commit puts the file in
// place. LibreOffice writes by path and follows links, so the folder must be one nobody else
// can reach or replace: made fresh by us (0700, under an unguessable name), checked
// without following a link, in a parent where no other user may rename it away. It goes with
// its contents when the store is done; one left by a killed run is removed by the next store
// of this user once that run's process is gone. This class does not write documents.

#include <memory>
#include <string>
#include <string_view>

#include "word/Error.h"

namespace office {

class PrivateStoreFolder {
 public:
  // A fresh folder in the first of $XDG_RUNTIME_DIR, $TMPDIR and /tmp that is safe for it
  // (ours, or root's and sticky where others may write); before it, the folders that earlier
  // runs of this user left there are removed when their process no longer runs.
  [[nodiscard]] static word::Result<std::unique_ptr<PrivateStoreFolder>> Make();
  // Removes the folder and whatever it holds.
  ~PrivateStoreFolder();
  PrivateStoreFolder(const PrivateStoreFolder&) = delete;
  PrivateStoreFolder& operator=(const PrivateStoreFolder&) = delete;

  // The folder's absolute path.
  const std::string& path() const { return path_; }
  // The path of the file called name in it (name is a file name, no folder).
  std::string FileFor(std::string_view name) const;

 private:
  PrivateStoreFolder(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

  int fd_ = -1;  // the folder itself, opened without following a link
  std::string path_;
};

// The start of the names of our store folders, followed by the process id and a dash.
inline constexpr std::string_view kStoreFolderPrefix = "titlepage-store-";

}  // namespace office
