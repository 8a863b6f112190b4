/*
 * Gives the LibreOffice tests their surroundings: an emptied folder per test, a background soffice
 * that stands for the user's, and ways to look at files and processes from outside. UsersOffice
 * starts soffice in a process group of its own, and its destructor kills that whole group. Since
 * the constructor returns before soffice has loaded anything, tests poll with WaitFor until the
 * state they need is there.
 */
#include "OfficeTestSupport.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

extern char** environ;

namespace office_test {

namespace fs = std::filesystem;

// Must be called inside a running test, whose suite and name make up the folder. What an earlier
// run left there is deleted first, so a second call in one test wipes the first call's files.
fs::path ScratchFor(const std::string& group) {
  const auto* info = testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  for (char& c : name) {
    // Parameterised tests have slashes in their names, which would otherwise make nested folders.
    if (c == '/') c = '_';
  }
  const fs::path folder = fs::path(TITLEPAGE_BINARY_DIR) / group / name;
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

std::map<std::string, std::string> LegacyProperties(const fs::path& file) {
  const ProgramRun read = RunProgram(
      {"/usr/bin/python3", TITLEPAGE_SOURCE_DIR "/tests/office/user_properties.py", file.string()},
      {});
  EXPECT_EQ(read.exit_code, 0) << read.err;
  std::map<std::string, std::string> properties;
  std::istringstream lines(read.out);
  for (std::string line; std::getline(lines, line);) {
    const auto tab = line.find('\t');
    // Splits at the first tab, so a value keeps later ones; a line without a tab is skipped, and a
    // repeated name keeps its last value.
    if (tab != std::string::npos) properties[line.substr(0, tab)] = line.substr(tab + 1);
  }
  return properties;
}

std::string RenderedText(const fs::path& file, const fs::path& profile) {
  const ProgramRun cat =
      RunProgram({"/usr/bin/soffice", "-env:UserInstallation=file://" + profile.string(),
                  "--headless", "--norestore", "--cat", file.string()},
                 {});
  return cat.out;
}

std::vector<int> ProcessesWith(const std::string& text) {
  const ProgramRun found = RunProgram({"/usr/bin/pgrep", "-f", "--", text}, {});
  std::vector<int> pids;
  std::istringstream lines(found.out);
  for (int pid = 0; lines >> pid;) {
    // The caller's own command line may hold the text too.
    if (pid != ::getpid()) pids.push_back(pid);
  }
  return pids;
}

std::vector<int> LiveProcessesInGroup(int group) {
  std::vector<int> live;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // /proc/PID/stat: pid (comm) state ppid pgrp …; comm may hold spaces and parentheses.
    const std::string stat = Slurp(entry.path() / "stat");
    // The last parenthesis ends comm: "812 (a) b) S 1 800" leaves "S 1 800", so state S, parent 1,
    // group 800.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 1));
    char state = 0;
    int parent = 0;
    int process_group = 0;
    // A zombie has already ended and only waits to be reaped, so it does not count as live.
    if (fields >> state >> parent >> process_group && process_group == group && state != 'Z') {
      live.push_back(std::stoi(name));
    }
  }
  return live;
}

fs::path TestCacheFolder() { return fs::path(TITLEPAGE_BINARY_DIR) / "office-test-cache"; }

UsersOffice::UsersOffice(const fs::path& profile, const std::vector<fs::path>& documents)
    : profile_url_("file://" + profile.string()) {
  std::vector<std::string> arguments{"/usr/bin/soffice", "--headless", "--invisible", "--norestore",
                                     "-env:UserInstallation=" + profile_url_};
  for (const fs::path& document : documents) arguments.push_back(document.string());
  std::vector<char*> argv;
  // These pointers lead into the strings of arguments, which must not change or grow until the
  // spawn.
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  // Group 0 makes the child leader of a new group numbered by its own pid, which lets the
  // destructor signal -pid_.
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ) == 0) pid_ = pid;
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
}

UsersOffice::~UsersOffice() {
  if (pid_ > 0) {
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

// With WNOHANG, waitpid gives 0 while the child still runs.
bool UsersOffice::Running() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }

bool WaitFor(const std::function<bool()>& condition, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    // Checked only after a failed try, so the condition runs at least once, and a slow one can
    // overrun the limit.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

}  // namespace office_test
