#pragma once

// What the tests of the office backend share: scratch folders, running a program with an
// argument vector (and extra environment), the independent reader of a .doc's properties,
// and the search for soffice processes by their profile.

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ProgramRun.h"

namespace office_test {

using test_support::ProgramRun;
using test_support::RunProgram;
using test_support::Slurp;

// A fresh folder under the build tree named after the running test.
std::filesystem::path ScratchFor(const std::string& group);

// The user-defined properties of a Word 97-2003 file, read by python3-olefile (name → value
// as the reader prints it).
std::map<std::string, std::string> LegacyProperties(const std::filesystem::path& file);

// The text LibreOffice renders for a file (soffice --cat with the given profile folder, which
// no other instance may use at the same time).
std::string RenderedText(const std::filesystem::path& file, const std::filesystem::path& profile);

// Process ids whose command line contains text (pgrep -f).
std::vector<int> ProcessesWith(const std::string& text);

// Process ids of the live (not zombie) processes in a process group.
std::vector<int> LiveProcessesInGroup(int group);

// The shared folder under which the tests' private instances keep their profiles.
std::filesystem::path TestCacheFolder();

// A soffice standing for the user's LibreOffice: its own profile, holding the documents, in a
// process group of its own, ended by its id when the test is done.
class UsersOffice {
 public:
  UsersOffice(const std::filesystem::path& profile,
              const std::vector<std::filesystem::path>& documents);
  ~UsersOffice();
  UsersOffice(const UsersOffice&) = delete;
  UsersOffice& operator=(const UsersOffice&) = delete;

  bool Running() const;
  const std::string& profile_url() const { return profile_url_; }

 private:
  std::string profile_url_;
  int pid_ = 0;
};

// Polls condition every 100 ms until it holds (true) or limit passes (false).
bool WaitFor(const std::function<bool()>& condition, std::chrono::seconds limit);

}  // namespace office_test
