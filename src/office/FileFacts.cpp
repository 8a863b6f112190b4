/*
 * Answers questions about LibreOffice and a document from the file system and the environment
 * alone. Presence rests on FindSoffice, which looks through the folders of SearchPath;
 * ProfileOfOwnLock reads a lock through ReadLockFile and then compares its owner with the current
 * user. A file that cannot be opened or read gives nullopt or, in FormatOfFile, a guess by
 * extension, not an error. The last two functions only sort error codes.
 */
#include "office/FileFacts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <vector>

#include "io/LockFile.h"
#include "office/OfficeProcess.h"
#include "unicodemodule/Unicode.h"
#include "word/Errors.h"

namespace office {
namespace {

// An empty list gives no parts, but an empty part between two colons is kept as "".
std::vector<std::string> Split(const std::string& list) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream stream(list);
  while (std::getline(stream, part, ':')) parts.push_back(part);
  return parts;
}

std::vector<std::string> SearchPath(const OfficeOptions& options) {
  if (!options.search_path.empty()) return options.search_path;
  // Set but empty still counts: the search then gets no folders at all, neither those of PATH nor
  // the built-in one added below.
  if (const char* hidden = std::getenv("TITLEPAGE_OFFICE_PATH"); hidden != nullptr) {
    return Split(hidden);
  }
  const char* path = std::getenv("PATH");
  std::vector<std::string> folders = Split(path == nullptr ? std::string() : std::string(path));
  folders.emplace_back(TITLEPAGE_LIBREOFFICE_PROGRAM);
  return folders;
}

}  // namespace

std::optional<std::string> ReadLockFile(const std::string& path) {
  constexpr off_t kLargestLock = 4096;
  // O_NOFOLLOW concerns the last component only; links among the folders of path are still
  // followed.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  std::optional<std::string> contents;
  // Checked on the open descriptor, so the file judged is the one read even if path is replaced
  // meanwhile.
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= kLargestLock) {
    std::string text(static_cast<std::size_t>(info.st_size), '\0');
    const ssize_t got = ::read(fd, text.data(), text.size());
    if (got >= 0) {
      // The file may have shrunk since fstat; only what was read is kept. An empty file gives an
      // empty string, not nullopt.
      text.resize(static_cast<std::size_t>(got));
      contents = std::move(text);
    }
  }
  ::close(fd);
  return contents;
}

std::optional<std::string> FindSoffice(const OfficeOptions& options) {
  return FindProgram("soffice", SearchPath(options));
}

word::OfficePresence Presence(const OfficeOptions& options) {
  return FindSoffice(options) ? word::OfficePresence::kInstalled : word::OfficePresence::kAbsent;
}

word::FileFormat FormatOfFile(const std::string& path) {
  // The first bytes, read without waiting on anything that is not an ordinary file.
  char head[8] = {};
  ssize_t got = -1;
  if (const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); fd >= 0) {
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) got = ::read(fd, head, sizeof head);
    ::close(fd);
  }
  static constexpr unsigned char kCompound[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  // Fewer than 8 bytes, as in an empty file, decide nothing and leave the choice to the extension.
  if (got == static_cast<ssize_t>(sizeof head)) {
    bool compound = true;
    for (std::size_t i = 0; i < sizeof head; ++i) {
      compound = compound && static_cast<unsigned char>(head[i]) == kCompound[i];
    }
    if (compound) return word::FileFormat::kLegacy;
    if (head[0] == 'P' && head[1] == 'K') return word::FileFormat::kPackage;
    return word::FileFormat::kOther;
  }
  const auto dot = path.find_last_of('.');
  const std::string extension =
      dot == std::string::npos ? std::string() : unicodemodule::FoldName(path.substr(dot + 1));
  // No extension or an unknown one means kPackage. A dot in a folder's name does no harm:
  // «/a.b/file» gives «b/file», which matches neither.
  return extension == "doc" || extension == "dot" ? word::FileFormat::kLegacy
                                                  : word::FileFormat::kPackage;
}

std::optional<std::string> ProfileOfOwnLock(const std::string& path) {
  const std::optional<std::string> contents = ReadLockFile(engine::LockFilePath(path));
  if (!contents) return std::nullopt;
  const std::optional<engine::LockRecord> record = engine::ParseLockRecord(*contents);
  if (!record) return std::nullopt;
  const engine::LockOwner me = engine::LockOwner::Current();
  // The host counts too: in a shared folder the same login may have locked the file from another
  // machine.
  if (record->login != me.login || record->host != me.host) return std::nullopt;
  return record->usage;
}

bool IsEngineRefusal(const word::Error& error) {
  switch (word::CodeOf(error)) {
    case word::ErrorCode::kFormatNotSupported:
      return true;
    default:
      return false;
  }
}

bool IsOfficeUnreadable(const word::Error& error) {
  return error.number == word::Number(word::ErrorCode::kOfficeCannotLoad) ||
         error.number == word::Number(word::ErrorCode::kNotWordDocument);
}

}  // namespace office
