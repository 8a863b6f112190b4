// ICU comes in a module of its own, loaded at the first text that needs it: a show of a Russian
// document never loads it, a key outside ASCII and Russian does, and a copy of the program
// without its module still shows documents and says in one Russian line why it cannot go on
// where it needs the module.

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ProgramRun.h"

namespace {

namespace fs = std::filesystem;

using test_support::ProgramRun;

// Runs program with arguments and the test's environment with the extra NAME=VALUE entries.
ProgramRun RunProgram(const fs::path& program, const std::vector<std::string>& arguments,
                      const std::vector<std::string>& extra_environment) {
  std::vector<std::string> argv{program.string()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::map<std::string, std::string> env;
  for (const std::string& entry : extra_environment) {
    const std::size_t equals = entry.find('=');
    env[entry.substr(0, equals)] = equals == std::string::npos ? "" : entry.substr(equals + 1);
  }
  return test_support::RunProgram(argv, env);
}

class UnicodeModuleTest : public testing::Test {
 protected:
  void SetUp() override {
    scratch_ = fs::path(TITLEPAGE_BINARY_DIR) / "cli-unicode-module-test" /
               testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(scratch_);
    fs::create_directories(scratch_);
    document_ = scratch_ / "diploma.docx";
    fs::copy_file(fs::path(TITLEPAGE_SOURCE_DIR) / "examples" / "diploma.docx", document_);
  }
  void TearDown() override { fs::remove_all(scratch_); }

  fs::path scratch_;
  fs::path document_;
};

struct Case {
  const char* name;
  std::vector<std::string> arguments;  // the document's path goes after the command
  int exit_code;                       // of the program with its module
  bool loads_module;
};

std::vector<Case> Cases() {
  return {
      {"show of a Russian document", {"show"}, 0, false},
      {"set with a Russian key in capitals", {"set", "ТЕМА=Тема"}, 0, false},
      {"set with a key that folds outside Russian", {"set", "straße=1"}, 2, true},
  };
}

std::vector<std::string> WithDocument(const Case& item, const fs::path& document) {
  std::vector<std::string> arguments{item.arguments.front(), document.string()};
  arguments.insert(arguments.end(), item.arguments.begin() + 1, item.arguments.end());
  return arguments;
}

TEST_F(UnicodeModuleTest, TheModuleLoadsOnlyForATextThatNeedsIt) {
  for (const Case& item : Cases()) {
    SCOPED_TRACE(item.name);
    const ProgramRun run =
        RunProgram(TITLEPAGE_CLI, WithDocument(item, document_), {"LD_DEBUG=files"});
    EXPECT_EQ(run.exit_code, item.exit_code) << run.err;
    EXPECT_EQ(run.err.find("libtitlepage-unicode.so") != std::string::npos, item.loads_module)
        << run.err;
    EXPECT_EQ(run.err.find("libicuuc") != std::string::npos, item.loads_module) << run.err;
  }
}

TEST_F(UnicodeModuleTest, AProgramWithoutItsModuleSaysWhyWhereItNeedsIt) {
  const fs::path alone = scratch_ / "bin" / "titlepage-cli";
  fs::create_directories(alone.parent_path());
  fs::copy_file(TITLEPAGE_CLI, alone);
  for (const Case& item : Cases()) {
    SCOPED_TRACE(item.name);
    const ProgramRun run = RunProgram(alone, WithDocument(item, document_), {});
    if (!item.loads_module) {
      EXPECT_EQ(run.exit_code, item.exit_code) << run.err;
      continue;
    }
    EXPECT_EQ(run.exit_code, 1) << run.err;
    EXPECT_EQ(run.err.rfind("Не удалось загрузить модуль Юникода ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find("libtitlepage-unicode.so"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
  }
  // What the program showed without its module is what it shows with it.
  const ProgramRun shown = RunProgram(alone, {"show", document_.string()}, {});
  EXPECT_NE(shown.out.find("тема: Тема"), std::string::npos) << shown.out;
}

// titlepage-cli carries its own copy of the C++ runtime, and the modules it loads the shared
// one: the program must export no C++ symbol, or a module would bind to the program's copy
// for some calls and to the shared one for others. (A build with sanitizers links the shared
// runtime alone; the program's exports then only stand for that one copy.)
TEST(ProgramSymbols, TheProgramExportsNoCxxSymbol) {
  if (!TITLEPAGE_CLI_STATIC_CXX) GTEST_SKIP() << "this build links the shared C++ runtime";
  const std::string command = std::string("nm -D --defined-only '") + TITLEPAGE_CLI + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string listing;
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    listing.append(buffer, got);
  }
  ASSERT_EQ(::pclose(pipe), 0) << listing;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_EQ(line.find(" _Z"), std::string::npos) << line;
    EXPECT_EQ(line.find("__cxa_"), std::string::npos) << line;
    EXPECT_EQ(line.find("_Unwind_"), std::string::npos) << line;
  }
}

}  // namespace
