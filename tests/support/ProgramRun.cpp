/*
 * Runs a program to its end or to a time limit and returns its exit code and output. The child
 * writes to two temporary files, which are read back and removed afterwards, so it cannot block on
 * a full pipe while the parent only polls.
 */
#include "ProgramRun.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace test_support {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, which covers a program that never started.
std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The first argument is used as the program's path without a PATH search, so argv_in must not be
// empty.
ProgramRun RunProgram(const std::vector<std::string>& argv_in,
                      const std::map<std::string, std::string>& env, std::chrono::seconds limit) {
  static int counter = 0;
  const fs::path capture =
      fs::temp_directory_path() /
      ("program-run-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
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
    // Inherited entries that env overrides are dropped, so each overridden name appears once: with
    // LANG set to C, only "LANG=C" is passed.
    if (env.count(name) == 0) environment.push_back(line);
  }
  for (const auto& [name, value] : env) environment.push_back(name + "=" + value);
  std::vector<char*> envp;
  // Pointers are taken only after environment is complete, because growing it could move the
  // strings.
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
        // Collects the killed child, so no zombie remains and status holds the signal.
        waitpid(pid, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A normal exit keeps its code; death by SIGKILL, signal 9, gives 137.
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  run.out = Slurp(out_path);
  run.err = Slurp(err_path);
  fs::remove(out_path);
  fs::remove(err_path);
  return run;
}

}  // namespace test_support
