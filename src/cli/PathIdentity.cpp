/*
 * Turns a path into one the work can open and a string that is equal for two names of one file.
 * The folder is resolved first, then the engine is asked for the file's device and inode; when it
 * gives no key, the resolved path becomes the identity. A result carries either a problem or an
 * identity, not both.
 */
#include "cli/PathIdentity.h"

#include <cerrno>
#include <system_error>

#include "io/FileSystem.h"

namespace cli {

namespace fs = std::filesystem;

std::string SystemReason(int error) {
  switch (error) {
    case ENAMETOOLONG:
      return "имя длиннее, чем допускает система";
    case EACCES:
    case EPERM:
      return "нет права записи";
    case EROFS:
      return "папка только для чтения";
    case ENOSPC:
      return "диск полон";
    case ENOTDIR:
      return "часть пути — не папка";
    case ELOOP:
      return "ссылки замкнуты в круг";
    default:
      return "код системы " + std::to_string(error);
  }
}

ResolvedPath ResolvePath(const fs::path& path) {
  ResolvedPath resolved;
  const fs::path name = path.filename();
  // "a/" has an empty filename and "a/.." has "..": both name a folder, so they are refused before
  // the disk is touched.
  if (name.empty() || name == "." || name == "..") {
    resolved.problem = "«" + path.string() + "» не имя файла";
    return resolved;
  }
  std::error_code error;
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  // The weak form accepts a folder that does not exist yet, where canonical() would fail.
  const fs::path real_folder = fs::weakly_canonical(folder, error);
  if (error) {
    resolved.problem = path.string() + ": " + SystemReason(error.value());
    return resolved;
  }
  resolved.work_path = (real_folder / name).string();
  engine::PosixFileSystem file_system;
  if (const auto key = engine::FileKeyOf(file_system, resolved.work_path)) {
    resolved.identity = "inode " + std::to_string(key->device) + ":" + std::to_string(key->inode);
  } else if (key.error() == ENAMETOOLONG) {
    resolved.problem = path.string() + ": " + SystemReason(ENAMETOOLONG);
  } else {
    // The different prefixes keep a path from ever matching an inode.
    resolved.identity = "path " + resolved.work_path;
  }
  return resolved;
}

}  // namespace cli
