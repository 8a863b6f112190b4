#include "office/OfficeProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string_view>
#include <thread>

#include "office/OfficeOptions.h"
#include "word/Errors.h"

namespace office {

namespace {

// What a private LibreOffice holding one document takes of the memory, with room to spare.
constexpr long kBytesPerInstance = 400L * 1024 * 1024;

// MemAvailable of /proc/meminfo in bytes; 0 when unknown.
long AvailableMemory() {
  std::ifstream meminfo("/proc/meminfo");
  std::string name;
  long kilobytes = 0;
  std::string unit;
  while (meminfo >> name >> kilobytes >> unit) {
    if (name == "MemAvailable:") return kilobytes * 1024;
  }
  return 0;
}

}  // namespace

int FittedPoolSize() {
  const long processors = ::sysconf(_SC_NPROCESSORS_ONLN);
  long fitted = std::max(1L, processors);
  if (const long memory = AvailableMemory(); memory > 0) {
    fitted = std::min(fitted, std::max(1L, memory / kBytesPerInstance));
  }
  return static_cast<int>(std::min<long>(fitted, kProfileSlots));
}

std::optional<std::string> FindProgram(const std::string& name,
                                       const std::vector<std::string>& folders) {
  for (const std::string& folder : folders) {
    if (folder.empty()) continue;
    const std::string path = folder + (folder.back() == '/' ? "" : "/") + name;
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        ::access(path.c_str(), X_OK) == 0) {
      return path;
    }
  }
  return std::nullopt;
}

word::Result<std::unique_ptr<OfficeProcess>> OfficeProcess::Start(
    const std::string& program, const std::vector<std::string>& arguments,
    const std::vector<std::string>& changes) {
  std::vector<std::string> environment_copy;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('=') + 1);
    bool changed = false;
    for (const std::string& change : changes) changed = changed || change.starts_with(name);
    if (!changed) environment_copy.emplace_back(text);
  }
  environment_copy.insert(environment_copy.end(), changes.begin(), changes.end());
  std::vector<char*> envp;
  for (std::string& entry : environment_copy) envp.push_back(entry.data());
  envp.push_back(nullptr);

  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  // LibreOffice's own chatter (javaldx, say) is not ours to print.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int failed =
      ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (failed != 0) {
    return word::Fail(
        word::OfficeFailed("не удалось запустить " + program + ": " + std::strerror(failed)));
  }
  return std::unique_ptr<OfficeProcess>(new OfficeProcess(pid));
}

OfficeProcess::~OfficeProcess() {
  if (!reaped_) Kill();
}

void OfficeProcess::Reap(int options) {
  const std::lock_guard<std::mutex> lock(reap_mutex_);
  if (reaped_) return;
  int status = 0;
  const pid_t done = ::waitpid(pid_, &status, options);
  if (done == pid_ || (done < 0 && errno == ECHILD)) reaped_ = true;
}

bool OfficeProcess::Running() {
  Reap(WNOHANG);
  return !reaped_;
}

bool OfficeProcess::WaitForExit(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (Running()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

void OfficeProcess::Signal() {
  // The group's id stays ours until the launcher is reaped, so the signal cannot reach a
  // stranger's group.
  if (!reaped_) ::kill(-pid_, SIGKILL);
}

bool OfficeProcess::GroupLives() const { return !GroupMembers().empty(); }

std::vector<int> OfficeProcess::GroupMembers() const {
  std::vector<int> members;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream file(entry.path() / "stat");
    const std::string stat((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    // pid (comm) state ppid pgrp …; comm may hold spaces and parentheses.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 1));
    char state = 0;
    int parent = 0;
    int group = 0;
    if (fields >> state >> parent >> group && group == pid_ && state != 'Z') {
      members.push_back(std::stoi(name));
    }
  }
  return members;
}

void OfficeProcess::NoteSingleInstanceSockets() {
  // The socket inodes the group's processes hold open...
  std::vector<std::string> inodes;
  for (const int member : GroupMembers()) {
    std::error_code error;
    const std::filesystem::path fds = "/proc/" + std::to_string(member) + "/fd";
    for (const auto& fd : std::filesystem::directory_iterator(fds, error)) {
      std::error_code unreadable;
      const std::string target = std::filesystem::read_symlink(fd.path(), unreadable).string();
      if (!unreadable && target.starts_with("socket:[") && target.ends_with("]")) {
        inodes.push_back(target.substr(8, target.size() - 9));
      }
    }
  }
  // ...and the paths the kernel's table of Unix sockets gives them: "Num RefCount Protocol
  // Flags Type St Inode Path".
  const std::string prefix = "/tmp/OSL_PIPE_" + std::to_string(::geteuid()) + "_SingleOfficeIPC_";
  std::ifstream table("/proc/net/unix");
  std::string line;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string num, refs, protocol, flags, type, state, inode, path;
    if (!(fields >> num >> refs >> protocol >> flags >> type >> state >> inode >> path)) continue;
    if (!path.starts_with(prefix) || path.find('/', prefix.size()) != std::string::npos) continue;
    if (std::find(inodes.begin(), inodes.end(), inode) == inodes.end()) continue;
    if (std::find(single_instance_sockets_.begin(), single_instance_sockets_.end(), path) ==
        single_instance_sockets_.end()) {
      single_instance_sockets_.push_back(path);
    }
  }
}

void OfficeProcess::RemoveSingleInstanceSockets() {
  for (const std::string& path : single_instance_sockets_) {
    struct stat facts {};
    // In the sticky /tmp only the owner may remove a name; one that is no longer our socket
    // stays.
    if (::lstat(path.c_str(), &facts) == 0 && S_ISSOCK(facts.st_mode) &&
        facts.st_uid == ::geteuid()) {
      ::unlink(path.c_str());
    }
  }
  single_instance_sockets_.clear();
}

void OfficeProcess::Kill() {
  Signal();
  // soffice.bin is the launcher's child: it dies a moment after the signal, and a Quit that
  // returned before would leave it for a caller to find. The launcher stays unreaped while we
  // wait, so the group's id cannot pass to another process.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!reaped_ && GroupLives() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const bool gone = reaped_ || !GroupLives();
  Reap(0);
  // Nothing of the group listens any more; the caller still holds the profile, so no new
  // LibreOffice of ours can have bound the same names.
  if (gone) RemoveSingleInstanceSockets();
}

}  // namespace office
