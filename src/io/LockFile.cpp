#include "io/LockFile.h"

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include <pwd.h>
#include <unistd.h>

#include "text/Utf8.h"
#include "word/Errors.h"

namespace engine {
namespace {

// What the usage field of our own lock files starts with; LibreOffice puts its profile URL
// there, so no lock of LibreOffice's looks like ours.
constexpr std::string_view kOurMark = "titlepage:";
constexpr std::size_t kMaxLockFileSize = 4096;
constexpr std::string_view kUnknownUser = "неизвестный пользователь";
// How long an empty lock file may be on its way to holding its line. A program writes the
// line right after creating the file; an empty one older than this was left by a program
// that died in between, and names nobody who could still hold the document.
constexpr std::time_t kEmptyLockGrace = 10;

std::string FormatTime(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%d.%m.%Y %H:%M", &local);
  return buffer;
}

void AppendEscaped(std::string& out, std::string_view field) {
  for (char c : field) {
    if (c == ',' || c == ';' || c == '\\') out += '\\';
    out += c;
  }
}

std::string Who(const LockRecord& record) {
  std::string who = record.name.empty() ? record.login : record.name;
  if (who.empty()) who = std::string(kUnknownUser);
  if (!record.login.empty() || !record.host.empty()) {
    who += " (" + record.login + (record.host.empty() ? "" : "@" + record.host) + ")";
  }
  return who;
}

std::string ModifiedAt(FileSystem& fs, const std::string& path, std::time_t fallback) {
  SysResult<FileInfo> info = fs.StatPath(path);
  return FormatTime(info ? static_cast<std::time_t>(info->mtime_ns / 1000000000) : fallback);
}

// True when the file at path was last modified before when.
bool ModifiedBefore(FileSystem& fs, const std::string& path, std::time_t when) {
  SysResult<FileInfo> info = fs.StatPath(path);
  return info && info->mtime_ns / 1000000000 < static_cast<std::int64_t>(when);
}

std::optional<std::string> DecodeUtf16(std::string_view bytes, std::size_t offset,
                                       std::size_t units) {
  if (offset + 2 * units > bytes.size() || units == 0) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < units; ++i) {
    const auto low = static_cast<unsigned char>(bytes[offset + 2 * i]);
    const auto high = static_cast<unsigned char>(bytes[offset + 2 * i + 1]);
    const char32_t unit = static_cast<char32_t>(low | (high << 8));
    if (unit == 0 || (unit >= 0xD800 && unit <= 0xDFFF)) return std::nullopt;
    text::AppendUtf8(out, unit);
  }
  return out;
}

}  // namespace

LockOwner LockOwner::Current() {
  LockOwner owner;
  owner.pid = static_cast<int>(::getpid());
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr) {
    owner.login = found->pw_name;
    const std::string gecos = found->pw_gecos != nullptr ? found->pw_gecos : "";
    owner.name = gecos.substr(0, gecos.find(','));
  } else if (const char* user = std::getenv("USER")) {
    owner.login = user;
  }
  if (owner.name.empty()) owner.name = owner.login;
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) == 0) owner.host = host;
  return owner;
}

std::string LockFilePath(std::string_view document_path) {
  const std::string folder = FolderOf(document_path);
  return (folder == "/" ? "" : folder) + "/.~lock." + FileNameOf(document_path) + "#";
}

std::string WordOwnerFilePath(std::string_view document_path) {
  const std::string name = FileNameOf(document_path);
  const std::size_t dot = name.rfind('.');
  const std::string_view base =
      std::string_view(name).substr(0, dot == std::string::npos ? name.size() : dot);
  const std::size_t length = text::CodePointCount(base);
  const std::size_t dropped = length >= 8 ? 2 : length == 7 ? 1 : 0;
  const std::string folder = FolderOf(document_path);
  return (folder == "/" ? "" : folder) + "/~$" + name.substr(text::PrefixLength(name, dropped));
}

std::string FormatLockRecord(const LockOwner& owner, std::time_t when) {
  std::string line;
  for (const std::string& field : {owner.name, owner.login, owner.host, FormatTime(when),
                                   std::string(kOurMark) + std::to_string(owner.pid)}) {
    if (!line.empty()) line += ',';
    AppendEscaped(line, field);
  }
  return line + ';';
}

std::optional<LockRecord> ParseLockRecord(std::string_view contents) {
  std::vector<std::string> fields(1);
  bool closed = false;
  for (std::size_t i = 0; i < contents.size() && !closed; ++i) {
    const char c = contents[i];
    if (c == '\\' && i + 1 < contents.size()) {
      fields.back() += contents[++i];
    } else if (c == ',') {
      fields.emplace_back();
    } else if (c == ';') {
      closed = true;
    } else if (c != '\n' && c != '\r') {
      fields.back() += c;
    }
  }
  if (fields.size() < 3) return std::nullopt;
  fields.resize(5);
  LockRecord record{fields[0], fields[1], fields[2], fields[3], fields[4], std::nullopt};
  if (record.usage.substr(0, kOurMark.size()) == kOurMark) {
    const std::string_view digits = std::string_view(record.usage).substr(kOurMark.size());
    int pid = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    if (error == std::errc() && end == digits.data() + digits.size() && pid > 0) {
      record.our_pid = pid;
    }
  }
  return record;
}

std::optional<std::string> ParseWordOwnerFile(std::string_view contents) {
  // One byte of length, the name in the machine's code page, padding to byte 54; then the
  // length again and the name in UTF-16.
  if (contents.empty()) return std::nullopt;
  const std::size_t length = static_cast<unsigned char>(contents[0]);
  for (std::size_t offset : {std::size_t{56}, std::size_t{55}}) {
    if (std::optional<std::string> name = DecodeUtf16(contents, offset, length)) return name;
  }
  if (length > 0 && 1 + length <= contents.size()) {
    const std::string_view narrow = contents.substr(1, length);
    if (text::IsValidUtf8(narrow)) return std::string(narrow);
  }
  return std::nullopt;
}

word::Error LockConflict::Refusal(std::string_view display_name, std::string_view hint) const {
  return word::LockedByAnotherProgram(display_name, kind, program, who, since, lock_path,
                                      MayOverride(*this) ? hint : std::string_view());
}

bool MayOverride(const LockConflict& conflict) { return conflict.kind != word::LockKind::kLive; }

namespace {

constexpr std::string_view kLibreOffice = "LibreOffice";

// What the lock file at path, holding existing (or unreadable), says of its holder; nullopt
// when it holds the document for nobody: our own lock whose process is gone, or an empty one
// left long ago.
std::optional<LockConflict> ConflictOf(FileSystem& fs, const std::string& path,
                                       const SysResult<std::string>& existing,
                                       const LockOwner& owner, std::time_t now,
                                       const std::string& document_path,
                                       const OfficeHoldsDocument& office_holds) {
  const std::optional<LockRecord> record =
      existing ? ParseLockRecord(*existing) : std::optional<LockRecord>();
  LockConflict conflict;
  conflict.lock_path = path;
  conflict.since = record && !record->time.empty() ? record->time : ModifiedAt(fs, path, now);
  if (!record) {
    if (existing && existing->empty()) {
      // A line is on its way; an empty file older than the grace was left by a dead program.
      if (ModifiedBefore(fs, path, now - kEmptyLockGrace)) return std::nullopt;
      conflict.kind = word::LockKind::kLive;
    } else {
      conflict.kind = word::LockKind::kUnreadable;
    }
    conflict.program = "неизвестная программа";
    conflict.who = std::string(kUnknownUser);
    return conflict;
  }
  conflict.who = Who(*record);
  const bool this_host = record->host == owner.host;
  if (record->our_pid) {
    conflict.program = "titlepage";
    if (this_host && record->login == owner.login && !fs.ProcessExists(*record->our_pid)) {
      return std::nullopt;  // ours, left by a run that ended: replaced without a word
    }
    conflict.kind = !this_host                           ? word::LockKind::kOtherHost
                    : fs.ProcessExists(*record->our_pid) ? word::LockKind::kLive
                                                         : word::LockKind::kStale;
    return conflict;
  }
  conflict.program = std::string(kLibreOffice);
  conflict.kind = !this_host                        ? word::LockKind::kOtherHost
                  : fs.OfficeRunning(record->login) ? word::LockKind::kLive
                                                    : word::LockKind::kStale;
  if (conflict.kind == word::LockKind::kLive && record->login == owner.login && office_holds &&
      !office_holds(document_path, *record)) {
    conflict.kind = word::LockKind::kNotOpenInOffice;
  }
  return conflict;
}

std::optional<LockConflict> WordOwnerConflict(FileSystem& fs, const std::string& document_path,
                                              std::time_t now) {
  const std::string owner_file = WordOwnerFilePath(document_path);
  SysResult<std::string> word_owner = fs.ReadLockFile(owner_file, kMaxLockFileSize);
  if (!word_owner) return std::nullopt;
  LockConflict conflict;
  conflict.kind = word::LockKind::kWordOwner;
  conflict.program = "Microsoft Word";
  conflict.who = ParseWordOwnerFile(*word_owner).value_or(std::string(kUnknownUser));
  conflict.since = ModifiedAt(fs, owner_file, now);
  conflict.lock_path = owner_file;
  return conflict;
}

}  // namespace

std::optional<LockConflict> FindLockConflict(FileSystem& fs, const std::string& document_path,
                                             const LockOwner& owner, std::time_t now,
                                             const OfficeHoldsDocument& office_holds) {
  if (std::optional<LockConflict> word = WordOwnerConflict(fs, document_path, now)) return word;
  const std::string path = LockFilePath(document_path);
  SysResult<std::string> existing = fs.ReadLockFile(path, kMaxLockFileSize);
  if (!existing && existing.error() == ENOENT) return std::nullopt;
  return ConflictOf(fs, path, existing, owner, now, document_path, office_holds);
}

LockFile::LockFile(FileSystem& fs, std::string path, std::string contents)
    : fs_(fs), path_(std::move(path)), contents_(std::move(contents)) {}

LockFile::~LockFile() { Release(); }

word::Result<std::unique_ptr<LockFile>> LockFile::Acquire(
    FileSystem& fs, const std::string& document_path, const LockOwner& owner, std::time_t now,
    std::string_view display_name, const LockOverride& open_anyway, std::string_view override_hint,
    const OfficeHoldsDocument& office_holds) {
  const auto overridden = [&](LockConflict& conflict) {
    conflict.document_name = std::string(display_name);
    return MayOverride(conflict) && open_anyway && open_anyway(conflict);
  };
  // Word's owner file is Word's: opened over, it stays where it is.
  if (std::optional<LockConflict> word = WordOwnerConflict(fs, document_path, now)) {
    if (!overridden(*word)) return word::Fail(word->Refusal(display_name, override_hint));
  }

  const std::string path = LockFilePath(document_path);
  const std::string contents = FormatLockRecord(owner, now);
  for (int attempt = 0; attempt < 2; ++attempt) {
    // The object and its copy of the name exist before the file does: once the file is made,
    // no allocation can fail and leave it behind with nobody to remove it.
    auto lock = std::unique_ptr<LockFile>(new LockFile(fs, std::string(), contents));
    std::string lock_path = path;
    SysResult<void> created = fs.CreateLockFile(path, contents);
    if (created) {
      lock->path_.swap(lock_path);
      return lock;
    }
    if (created.error() != EEXIST) {
      // A read-only folder or a full disk: the document opens all the same, unlocked.
      return std::unique_ptr<LockFile>(new LockFile(fs, std::string(), std::string()));
    }
    SysResult<std::string> existing = fs.ReadLockFile(path, kMaxLockFileSize);
    if (!existing && existing.error() == ENOENT) continue;  // its owner just let go
    if (std::optional<LockConflict> conflict =
            ConflictOf(fs, path, existing, owner, now, document_path, office_holds)) {
      if (!overridden(*conflict)) return word::Fail(conflict->Refusal(display_name, override_hint));
    }
    // Nobody's lock, or one the user chose to open over: ours takes its place.
    if (SysResult<void> removed = fs.RemoveLockFile(path); !removed && removed.error() != ENOENT) {
      return word::Fail(word::FromErrno(removed.error(), path));
    }
  }
  return word::Fail(word::LockedByAnotherProgram(display_name, word::LockKind::kLive,
                                                 "неизвестная программа", kUnknownUser,
                                                 FormatTime(now), path, {}));
}

void LockFile::Release() {
  if (path_.empty()) return;
  // Only our own line is removed: a lock someone else put there meanwhile stays.
  SysResult<std::string> current = fs_.ReadLockFile(path_, kMaxLockFileSize);
  if (current && *current == contents_) (void)fs_.RemoveLockFile(path_);
  path_.clear();
}

}  // namespace engine
