#include "office/PrivateFolder.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "word/Errors.h"

namespace office {
namespace {

// The mark of a profile folder we made: nobody else's folder has it, since nobody else can
// write into our cache folder.
constexpr const char* kProfileMark = "titlepage-profile";

// What keeps a private LibreOffice off the network while it loads a document: the content
// providers of http, https, WebDAV, FTP and CMIS are removed, so a linked picture, a web
// bug or a linked file is never fetched, and links from a document outside a trusted
// place are blocked.
constexpr const char* kProviderPath =
    "/org.openoffice.ucb.Configuration/ContentProviders/Local/SecondaryKeys/Office/ProviderData";
constexpr std::array<const char*, 8> kNetworkProviders = {
    "Provider3",  "Provider4",   "Provider4a",  "Provider6",
    "Provider12", "Provider12a", "Provider12b", "Provider43"};

std::vector<std::string> NetworkSettings() {
  std::vector<std::string> items;
  for (const char* provider : kNetworkProviders) {
    items.push_back(std::string("<item oor:path=\"") + kProviderPath + "\"><node oor:name=\"" +
                    provider + "\" oor:op=\"remove\"/></item>\n");
  }
  items.push_back(
      "<item oor:path=\"/org.openoffice.Office.Common/Security/Scripting\"><prop "
      "oor:name=\"BlockUntrustedRefererLinks\" "
      "oor:op=\"fuse\"><value>true</value></prop></item>\n");
  return items;
}

// The settings above that text lacks (LibreOffice keeps them, in an order of its own).
std::string MissingSettings(const std::string& text) {
  std::string missing;
  for (const std::string& item : NetworkSettings()) {
    if (text.find(item.substr(0, item.size() - 1)) == std::string::npos) missing += item;
  }
  return missing;
}

bool OwnedByUs(const struct stat& info) { return info.st_uid == ::geteuid(); }

bool OthersMayWrite(const struct stat& info) { return (info.st_mode & (S_IWGRP | S_IWOTH)) != 0; }

// A folder above ours: only root or we may rename what it holds.
bool SafeAncestor(const struct stat& info) {
  if (!S_ISDIR(info.st_mode)) return false;
  if (info.st_uid != 0 && !OwnedByUs(info)) return false;
  return !OthersMayWrite(info) || (info.st_mode & S_ISVTX) != 0;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool WriteNew(const std::string& path, const std::string& text) {
  const std::string temporary = path + ".new-" + RandomName();
  const int fd =
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool written = true;
  for (std::size_t at = 0; at < text.size() && written;) {
    const ssize_t wrote = ::write(fd, text.data() + at, text.size() - at);
    if (wrote < 0 && errno == EINTR) continue;
    written = wrote > 0;
    if (written) at += static_cast<std::size_t>(wrote);
  }
  written = ::close(fd) == 0 && written;
  if (written && ::rename(temporary.c_str(), path.c_str()) == 0) return true;
  ::unlink(temporary.c_str());
  return false;
}

bool IsOurProfile(const std::string& profile) {
  const int folder = ::open(profile.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) return false;
  struct stat info {};
  bool ours = ::fstat(folder, &info) == 0 && OwnedByUs(info) && !OthersMayWrite(info);
  if (ours) {
    const int mark = ::openat(folder, kProfileMark, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat mark_info {};
    ours = mark >= 0 && ::fstat(mark, &mark_info) == 0 && S_ISREG(mark_info.st_mode) &&
           OwnedByUs(mark_info);
    if (mark >= 0) ::close(mark);
  }
  ::close(folder);
  return ours;
}

bool WriteNetworkSettings(const std::string& profile) {
  const std::string user = profile + "/user";
  if (::mkdir(user.c_str(), 0700) != 0 && errno != EEXIST) return false;
  const std::string path = ProfileSettingsPath(profile);
  std::string text = ReadAll(path);
  const std::string settings = MissingSettings(text);
  if (settings.empty()) return true;
  const std::size_t end = text.rfind("</oor:items>");
  if (end == std::string::npos) {
    text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<oor:items "
        "xmlns:oor=\"http://openoffice.org/2001/registry\" "
        "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n" +
        MissingSettings(std::string()) + "</oor:items>\n";
  } else {
    text.insert(end, settings);
  }
  return WriteNew(path, text);
}

}  // namespace

std::string RandomName() {
  std::array<unsigned char, 16> bytes{};
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t read = ::getrandom(bytes.data() + got, bytes.size() - got, 0);
    if (read < 0 && errno == EINTR) continue;
    if (read <= 0) std::abort();  // no randomness: no name may be guessable
    got += static_cast<std::size_t>(read);
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string name;
  for (const unsigned char byte : bytes) {
    name += kDigits[byte >> 4];
    name += kDigits[byte & 15];
  }
  return name;
}

bool IsPrivateFolder(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return false;
  const std::string real = resolved;
  std::free(resolved);
  int folder = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return false;
  struct stat info {};
  bool safe = true;
  for (std::size_t at = 1; safe && at < real.size();) {
    safe = ::fstat(folder, &info) == 0 && SafeAncestor(info);
    const std::size_t slash = std::min(real.find('/', at), real.size());
    const std::string name = real.substr(at, slash - at);
    at = slash + 1;
    if (!safe || name.empty()) continue;
    const int next = ::openat(folder, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(folder);
    folder = next;
    safe = folder >= 0;
  }
  if (folder < 0) return false;
  safe = safe && ::fstat(folder, &info) == 0 && S_ISDIR(info.st_mode) && OwnedByUs(info) &&
         !OthersMayWrite(info);
  ::close(folder);
  if (safe && (info.st_mode & 077) != 0) {
    const int own = ::open(real.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    safe = own >= 0 && ::fchmod(own, 0700) == 0;
    if (own >= 0) ::close(own);
  }
  return safe;
}

bool IsSafeParentFolder(const std::string& folder) {
  struct stat info {};
  return ::stat(folder.c_str(), &info) == 0 && SafeAncestor(info);
}

bool MakeNewPrivateFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0) return false;
  const int folder = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) return false;
  struct stat info {};
  // The umask may have taken bits of 0700 away: the mode is set, not asked for.
  const bool ours = ::fstat(folder, &info) == 0 && OwnedByUs(info) && ::fchmod(folder, 0700) == 0;
  ::close(folder);
  return ours;
}

void RemoveFolder(const std::string& path) {
  // A helper of a LibreOffice that was just killed may still be writing into it: again, for
  // a moment, until it is gone.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  std::error_code error;
  while (std::filesystem::remove_all(path, error),
         std::filesystem::exists(path, error) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

std::string PipePrefix() {
  // LibreOffice's runtime names a pipe after the user when the user database knows him, and
  // by its name alone otherwise (a user id without an entry).
  struct passwd entry {};
  std::array<char, 4096> buffer{};
  struct passwd* found = nullptr;
  const bool known =
      ::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found;
  return known ? "/tmp/OSL_PIPE_" + std::to_string(::geteuid()) + "_" : "/tmp/OSL_PIPE_";
}

void SweepPipeFolders(std::chrono::seconds older_than) {
  const std::string prefix = PipePrefix();
  const std::string folder = prefix.substr(0, prefix.rfind('/'));
  const std::string head = prefix.substr(folder.size() + 1) + "titlepage-";
  const auto now = std::chrono::system_clock::now();
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (name.size() != head.size() + 32 || name.rfind(head, 0) != 0) continue;
    struct stat info {};
    if (::lstat(entry.path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || !OwnedByUs(info)) {
      continue;
    }
    const auto changed = std::chrono::system_clock::from_time_t(info.st_mtime);
    // A folder in use holds its socket, and rmdir leaves a folder that holds anything.
    if (now - changed > older_than) ::rmdir(entry.path().c_str());
  }
}

word::Result<PipeFolder> PipeFolder::Make() {
  // Folders that a program of ours killed before it could remove them.
  SweepPipeFolders(std::chrono::minutes(10));
  const std::string prefix = PipePrefix();
  int failure = EEXIST;
  for (int attempt = 0; attempt < 8; ++attempt) {
    const std::string name = "titlepage-" + RandomName();
    if (MakeNewPrivateFolder(prefix + name)) {
      PipeFolder made;
      made.folder_ = prefix + name;
      made.name_ = name + "/s";
      return made;
    }
    failure = errno;
    if (failure != EEXIST) break;
  }
  return word::Fail(word::FromErrno(failure, prefix + "titlepage-…"));
}

PipeFolder::PipeFolder(PipeFolder&& other) noexcept
    : folder_(std::move(other.folder_)), name_(std::move(other.name_)) {
  other.folder_.clear();
}

PipeFolder& PipeFolder::operator=(PipeFolder&& other) noexcept {
  if (this != &other) {
    this->~PipeFolder();
    folder_ = std::move(other.folder_);
    name_ = std::move(other.name_);
    other.folder_.clear();
  }
  return *this;
}

PipeFolder::~PipeFolder() {
  if (folder_.empty()) return;
  ::unlink(socket_path().c_str());
  ::rmdir(folder_.c_str());
  folder_.clear();
}

std::string PipeFolder::AcceptString() const {
  return "pipe,name=" + name_ + ";urp;StarOffice.ComponentContext";
}

bool PipeFolder::LimitSocket() const {
  struct stat info {};
  const std::string socket = socket_path();
  if (::lstat(socket.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode) || !OwnedByUs(info)) {
    return false;
  }
  return ::chmod(socket.c_str(), 0700) == 0;
}

std::optional<CacheFolder> PrivateCacheFolder(const std::string& wanted) {
  // Folders that are missing are made 0700; those that are there are only checked.
  for (std::size_t slash = wanted.find('/', 1);; slash = wanted.find('/', slash + 1)) {
    const std::string prefix = wanted.substr(0, slash);
    if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) break;
    if (slash == std::string::npos) break;
  }
  if (IsPrivateFolder(wanted)) {
    char* resolved = ::realpath(wanted.c_str(), nullptr);
    if (resolved != nullptr) {
      CacheFolder folder{resolved, false};
      std::free(resolved);
      return folder;
    }
  }
  // Someone else's folder, or one others can write into: a fresh folder of ours instead.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::string base =
      runtime != nullptr && runtime[0] == '/' && IsPrivateFolder(runtime) ? runtime : "/tmp";
  for (int attempt = 0; attempt < 8; ++attempt) {
    const std::string path = base + "/titlepage-profiles-" + RandomName();
    if (MakeNewPrivateFolder(path)) return CacheFolder{path, true};
    if (errno != EEXIST) break;
  }
  return std::nullopt;
}

bool PrepareProfile(const std::string& profile) {
  struct stat info {};
  if (::lstat(profile.c_str(), &info) == 0 && !IsOurProfile(profile)) {
    // Not a profile we made (or not only ours): moved away at once, removed after.
    const std::string aside = profile + ".old-" + RandomName();
    if (::rename(profile.c_str(), aside.c_str()) != 0) return false;
    RemoveFolder(aside);
  }
  if (!IsOurProfile(profile)) {
    if (!MakeNewPrivateFolder(profile)) return false;
    const std::string mark = profile + "/" + kProfileMark;
    if (!WriteNew(mark, "titlepage\n")) return false;
  }
  return WriteNetworkSettings(profile);
}

std::string ProfileSettingsPath(const std::string& profile) {
  return profile + "/user/registrymodifications.xcu";
}

bool ProfileBlocksNetwork(const std::string& profile) {
  const std::string text = ReadAll(ProfileSettingsPath(profile));
  return !text.empty() && MissingSettings(text).empty();
}

}  // namespace office
