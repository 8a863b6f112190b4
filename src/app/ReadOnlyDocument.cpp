/*
 * Looks for the first obstacle to saving a document in place and words it as one message.
 * ReadOnlyNotice goes from the file system to the mode bits, then to this user's rights on the
 * file and on its folder; the first match ends the search, so a wider cause hides a narrower one.
 */
#include "app/ReadOnlyDocument.h"

#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <filesystem>

namespace app {
namespace {

// The permission bits as ls shows them: "r--r--r--".
std::string ModeText(mode_t mode) {
  std::string text;
  const char letters[] = "rwx";
  for (int bit = 8; bit >= 0; --bit) {
    // Bit 8 maps to 'r', 7 to 'w', 6 to 'x', then the letters repeat: 0640 gives "rw-r-----".
    text += (mode & (1u << bit)) != 0 ? letters[(8 - bit) % 3] : '-';
  }
  return text;
}

std::string OwnerName(uid_t owner) {
  // An owner without an account entry is shown by number.
  if (const passwd* entry = ::getpwuid(owner)) return entry->pw_name;
  return std::to_string(owner);
}

constexpr char kCopyAdvice[] =
    " Чтобы сохранить изменения, скопируйте документ в свою папку и откройте копию.";

}  // namespace

std::optional<std::string> ReadOnlyNotice(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  const std::filesystem::path file(path);
  const std::string name = "«" + file.filename().string() + "»";
  const std::string folder = file.parent_path().string();
  const std::string start = "Документ " + name + " открыт только для чтения: ";
  const std::string end = " Поля можно смотреть, но «Сохранить» их не запишет.";
  struct statvfs volume {};
  if (::statvfs(path.c_str(), &volume) == 0 && (volume.f_flag & ST_RDONLY) != 0) {
    return start + "он на носителе, подключённом только для чтения." + end + kCopyAdvice;
  }
  // The mode bits count even for a user who could write anyway (root): the file was made
  // read-only on purpose, and the save keeps it so.
  if ((info.st_mode & 0222) == 0) {
    // Reached for 0444 or 0555; 0464 still has one write bit and goes on to the next test.
    return start + "файл защищён от записи (права " + ModeText(info.st_mode) + ")." + end +
           " Чтобы сохранять в него, снимите защиту (в свойствах файла или командой chmod u+w).";
  }
  if (::access(path.c_str(), W_OK) != 0) {
    return start + "у вас нет права записи в файл (владелец " + OwnerName(info.st_uid) +
           ", права " + ModeText(info.st_mode) + ")." + end + kCopyAdvice;
  }
  // Creating a file in a folder takes both write and search permission on it.
  if (::access(folder.c_str(), W_OK | X_OK) != 0) {
    return start + "папка «" + folder +
           "» не даёт создать в ней файл, а сохранение пишет новую версию рядом с документом." +
           end + kCopyAdvice;
  }
  return std::nullopt;
}

}  // namespace app
