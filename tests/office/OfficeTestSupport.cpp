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

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

fs::path ScratchFor(const std::string& group) {
  const auto* info = testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  const fs::path folder = fs::path(TITLEPAGE_BINARY_DIR) / group / name;
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

ProgramRun RunProgram(const std::vector<std::string>& argv_in,
                      const std::map<std::string, std::string>& env, std::chrono::seconds limit) {
  static int counter = 0;
  const fs::path capture =
      fs::temp_directory_path() /
      ("office-test-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
  const std::string out_path = capture.string() + ".out";
  const std::string err_path = capture.string() + ".err";
  std::vector<std::string> all = argv_in;
  std::vector<char*> argv;
  for (std::string& argument : all) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string line(*entry);
    const std::string name = line.substr(0, line.find('='));
    if (env.count(name) == 0) environment.push_back(line);
  }
  for (const auto& [name, value] : env) environment.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& line : environment) envp.push_back(line.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  pid_t pid = 0;
  ProgramRun run;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  run.out = Slurp(out_path);
  run.err = Slurp(err_path);
  fs::remove(out_path);
  fs::remove(err_path);
  return run;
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
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 1));
    char state = 0;
    int parent = 0;
    int process_group = 0;
    if (fields >> state >> parent >> process_group && process_group == group && state != 'Z') {
      live.push_back(std::stoi(name));
    }
  }
  return live;
}

fs::path TestCacheFolder() { return fs::path(TITLEPAGE_BINARY_DIR) / "office-test-cache"; }

}  // namespace office_test
