#pragma once

// Running one of our programs (or any other) from a test: an argument vector, no shell between
// the test and the file names, the test's environment with some entries added or replaced,
// standard output and error captured, a time limit after which it is killed.

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace test_support {

struct ProgramRun {
  int exit_code = -1;  // 128 + the signal when a signal ended it
  std::string out;
  std::string err;
};

// Runs argv (argv[0] a path) with env added to the test's environment, stdin from /dev/null.
ProgramRun RunProgram(const std::vector<std::string>& argv,
                      const std::map<std::string, std::string>& env = {},
                      std::chrono::seconds limit = std::chrono::seconds(90));

// The whole file as bytes; empty when it cannot be read.
std::string Slurp(const std::filesystem::path& path);

}  // namespace test_support
