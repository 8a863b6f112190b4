// The desktop program started as a desktop entry starts it, with a document on its command
// line: the document is opened (its lock file appears and its fields fill the window) and its
// folder is the one stored at the end; --help and --version answer without a display, and a
// wrong command line ends the program with its code before any window.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "ProgramRun.h"
#include "ProgramTest.h"
#include "TestPackages.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class CommandLineE2ETest : public e2e::ProgramTest {
 protected:
  // Starts the program with arguments on the session.
  void StartWith(const std::vector<std::string>& arguments,
                 const std::string& display = std::string()) {
    std::vector<std::string> command{TITLEPAGE_GUI_BINARY};
    command.insert(command.end(), arguments.begin(), arguments.end());
    program_ =
        e2e::Process::Start(command, {{"DISPLAY", display.empty() ? session_->Display() : display},
                                      {"QT_QPA_PLATFORM", "xcb"},
                                      {"XDG_CONFIG_HOME", ConfigFolder().string()},
                                      {"XDG_RUNTIME_DIR", RuntimeFolder().string()}});
    ASSERT_NE(program_, nullptr);
  }

  static bool WaitForFile(const fs::path& path, bool present, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (fs::exists(path) != present) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(50ms);
    }
    return true;
  }
};

TEST_F(CommandLineE2ETest, DocumentOnTheCommandLineIsOpenedAndItsFolderStored) {
  const fs::path folder = home_.Path() / "Дипломы";
  fs::create_directories(folder);
  const fs::path document = folder / "Петров.docx";
  fs::copy_file(fs::path(TITLEPAGE_SOURCE_DIR) / "examples" / "diploma.docx", document);
  const fs::path lock = folder / ".~lock.Петров.docx#";

  StartWith({document.string()});
  const std::optional<e2e::WindowId> window = session_->WaitForWindow(e2e::kProgramTitle, 20s);
  ASSERT_TRUE(window.has_value());
  EXPECT_TRUE(WaitForFile(lock, true, 10s)) << "the document was not opened";
  EXPECT_TRUE(session_->WaitUntilStill(*window, 5s)) << "the window kept changing";
  fs::create_directories(fs::path(TITLEPAGE_BINARY_DIR) / "screenshots");
  EXPECT_TRUE(session_->Screenshot(
      *window,
      (fs::path(TITLEPAGE_BINARY_DIR) / "screenshots" / "command-line-open.png").string()));
  ASSERT_TRUE(session_->WaitForFocus(*window, 5s));

  session_->PressKey("Escape");

  EXPECT_EQ(program_->WaitForExit(10s), 0);
  EXPECT_FALSE(fs::exists(lock)) << "Close left the document locked";
  EXPECT_EQ(StoredOpenDir(), folder.string() + "/");
}

// A lock that LibreOffice left when it crashed (this computer, a user who runs no LibreOffice
// here) does not lock the document for good: the window asks, and «Да» (Enter) opens it.
TEST_F(CommandLineE2ETest, AStaleLockIsAskedAboutAndYesOpensTheDocument) {
  const fs::path folder = home_.Path() / "Дипломы";
  fs::create_directories(folder);
  const fs::path document = folder / "Петров.docx";
  fs::copy_file(fs::path(TITLEPAGE_SOURCE_DIR) / "examples" / "diploma.docx", document);
  const fs::path lock = folder / ".~lock.Петров.docx#";
  char host[256] = {};
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  std::ofstream(lock) << "Анна Иванова,titlepage-no-such-user," << host
                      << ",22.12.2026 09:15,file:///home/anna/.config/libreoffice/4;";
  const auto holds_ours = [&] {
    std::ifstream file(lock);
    const std::string line((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    return line.find("titlepage:") != std::string::npos;
  };

  StartWith({document.string()});
  const std::optional<e2e::WindowId> window = session_->WaitForWindow(e2e::kProgramTitle, 20s);
  ASSERT_TRUE(window.has_value());
  // The question comes up over the window, captioned as the window is.
  const std::optional<e2e::WindowId> question =
      session_->WaitForWindow(e2e::kProgramTitle, 10s, *window);
  ASSERT_TRUE(question.has_value()) << "no question about the lock";
  ASSERT_TRUE(session_->WaitForFocus(*question, 5s)) << "the question did not take the focus";
  EXPECT_FALSE(holds_ours()) << "opened over the lock without asking";
  session_->PressKey("Return");
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!holds_ours() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(holds_ours()) << "«Да» did not open the document";
  ASSERT_TRUE(session_->WaitForFocus(*window, 5s));
  session_->PressKey("Escape");
  EXPECT_EQ(program_->WaitForExit(10s), 0);
  EXPECT_FALSE(fs::exists(lock)) << "the stale lock gave way to ours, and ours is gone";
}

// A hidden file is one the open-file dialog does not list; named on the command line by the
// user himself, it opens.
TEST_F(CommandLineE2ETest, AHiddenDocumentNamedOnTheCommandLineOpens) {
  const fs::path document = home_.Path() / ".Петров.docx";
  fs::copy_file(fs::path(TITLEPAGE_SOURCE_DIR) / "examples" / "diploma.docx", document);
  const fs::path lock = home_.Path() / ".~lock..Петров.docx#";

  StartWith({document.string()});
  const std::optional<e2e::WindowId> window = session_->WaitForWindow(e2e::kProgramTitle, 20s);
  ASSERT_TRUE(window.has_value());
  EXPECT_TRUE(WaitForFile(lock, true, 10s)) << "the hidden document was not opened";
  EXPECT_FALSE(session_->WaitForWindow(e2e::kProgramTitle, 1s, *window).has_value())
      << "a message box came up";
  ASSERT_TRUE(session_->WaitForFocus(*window, 5s));
  session_->PressKey("Escape");
  EXPECT_EQ(program_->WaitForExit(10s), 0);
}

// Saving a document none of whose fields shows a key saves it, then says so in a box over
// the window, in the line `titlepage-cli set` prints after saving it.
TEST_F(CommandLineE2ETest, SavingADocumentWithoutOurFieldsSaysSoInABox) {
  const fs::path document = home_.Path() / "Без полей.docx";
  engine::testing::PackageBuilder::Document("<w:p><w:r><w:t>Титульный лист</w:t></w:r></w:p>")
      .WriteTo(document);
  const fs::path lock = home_.Path() / ".~lock.Без полей.docx#";
  ASSERT_TRUE(session_->SetLayouts("us,ru"));

  StartWith({document.string()});
  const std::optional<e2e::WindowId> window = session_->WaitForWindow(e2e::kProgramTitle, 20s);
  ASSERT_TRUE(window.has_value());
  ASSERT_TRUE(WaitForFile(lock, true, 10s)) << "the document was not opened";
  ASSERT_TRUE(session_->WaitForFocus(*window, 5s));
  const std::uintmax_t size_before = fs::file_size(document);
  session_->LockGroup(e2e::XSession::kRussianGroup);
  session_->PressKey("c", e2e::XSession::Hold::kAlt);  // Alt+С: «Сохранить»

  const std::optional<e2e::WindowId> box =
      session_->WaitForWindow(e2e::kProgramTitle, 10s, *window);
  ASSERT_TRUE(box.has_value()) << "no box after the save";
  EXPECT_GT(fs::file_size(document), size_before) << "the box came instead of the save";
  EXPECT_TRUE(session_->WaitUntilStill(*box, 5s)) << "the box kept changing";
  fs::create_directories(fs::path(TITLEPAGE_BINARY_DIR) / "screenshots");
  EXPECT_TRUE(session_->Screenshot(
      *box,
      (fs::path(TITLEPAGE_BINARY_DIR) / "screenshots" / "save-fields-conclusion.png").string()));
  ASSERT_TRUE(session_->WaitForFocus(*box, 5s));
  session_->PressKey("Return");
  ASSERT_TRUE(session_->WaitForFocus(*window, 5s)) << "the window did not take the keyboard back";
  session_->PressKey("Escape");
  EXPECT_EQ(program_->WaitForExit(10s), 0);
  EXPECT_FALSE(fs::exists(lock));
}

// Started by the desktop entry (--show-errors), a wrong command line is told in a message box
// as well, and the box's OK ends the program with the command line's code.
TEST_F(CommandLineE2ETest, FromTheDesktopEntryAWrongCommandLineIsShownInABox) {
  StartWith({"--show-errors", "--bogus"});
  const std::optional<e2e::WindowId> box = session_->WaitForWindow(e2e::kProgramTitle, 20s);
  ASSERT_TRUE(box.has_value()) << "no message box";
  EXPECT_EQ(program_->WaitForExit(500ms), std::nullopt) << "ended before the box was read";
  ASSERT_TRUE(session_->WaitForFocus(*box, 5s));
  fs::create_directories(fs::path(TITLEPAGE_BINARY_DIR) / "screenshots");
  EXPECT_TRUE(session_->Screenshot(
      *box,
      (fs::path(TITLEPAGE_BINARY_DIR) / "screenshots" / "command-line-error-box.png").string()));
  session_->PressKey("Return");
  EXPECT_EQ(program_->WaitForExit(10s), 2);
}

// A termination signal (the session's end, kill) while the unsaved-edits question is open
// ends the program at once and removes its lock, as in every other modal state.
TEST_F(CommandLineE2ETest, TerminationDuringTheUnsavedEditsQuestionEndsTheProgram) {
  const fs::path document = home_.Path() / "Петров.docx";
  fs::copy_file(fs::path(TITLEPAGE_SOURCE_DIR) / "examples" / "diploma.docx", document);
  const fs::path lock = home_.Path() / ".~lock.Петров.docx#";

  StartWith({document.string()});
  const std::optional<e2e::WindowId> window = session_->WaitForWindow(e2e::kProgramTitle, 20s);
  ASSERT_TRUE(window.has_value());
  ASSERT_TRUE(WaitForFile(lock, true, 10s));
  ASSERT_TRUE(session_->WaitUntilStill(*window, 5s));
  ASSERT_TRUE(session_->WaitForFocus(*window, 5s));
  session_->PressKey("Tab");  // from the file name into the topic
  session_->PressKey("x");
  ASSERT_TRUE(session_->WaitUntilStill(*window, 5s));
  session_->PressKey("Escape");
  const std::optional<e2e::WindowId> question =
      session_->WaitForWindow(e2e::kProgramTitle, 10s, *window);
  ASSERT_TRUE(question.has_value()) << "no unsaved-edits question";

  program_->Terminate();

  EXPECT_NE(program_->WaitForExit(5s), std::nullopt) << "the signal was lost";
  EXPECT_FALSE(fs::exists(lock)) << "the lock file was left behind";
}

struct NoWindowRow {
  const char* name;
  std::vector<std::string> arguments;  // "{home}" stands for the test's home folder
  std::map<std::string, std::string> environment;
  int exit_code;
  const char* message_part;
};

// Where no display can be reached, the command line is still checked first and answered in
// Russian with the codes of the manual, and no window system missing ends it by Qt's abort.
TEST_F(CommandLineE2ETest, WithoutADisplayEveryRefusalHasItsCodeAndARussianReason) {
  const fs::path document = home_.Path() / "d.docx";
  fs::copy_file(fs::path(TITLEPAGE_SOURCE_DIR) / "examples" / "diploma.docx", document);
  const std::map<std::string, std::string> unreachable = {{"DISPLAY", ":no-such-display"},
                                                          {"QT_QPA_PLATFORM", "xcb"}};
  const std::map<std::string, std::string> none = {
      {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}};
  const NoWindowRow rows[] = {
      {"UnknownOption", {"--bogus"}, unreachable, 2, "неизвестный параметр --bogus"},
      {"TwoFiles", {"a.docx", "b.docx"}, unreachable, 2, "можно открыть только один файл"},
      {"MissingFile", {"{home}/нет.docx"}, unreachable, 1, "нет такого документа"},
      {"MissingFileShownInABoxToo",
       {"--show-errors", "{home}/нет.docx"},
       none,
       1,
       "нет такого документа"},
      {"NoDisplayAtAll", {"{home}/d.docx"}, none, 1, "нет дисплея"},
      {"DisplayNotReachable", {"{home}/d.docx"}, unreachable, 1, "не удалось открыть окно"},
  };
  for (const NoWindowRow& row : rows) {
    std::vector<std::string> command{TITLEPAGE_GUI_BINARY};
    for (std::string argument : row.arguments) {
      if (argument.starts_with("{home}")) argument = home_.Path().string() + argument.substr(6);
      command.push_back(argument);
    }
    std::map<std::string, std::string> environment = row.environment;
    environment["XDG_CONFIG_HOME"] = ConfigFolder().string();
    environment["XDG_RUNTIME_DIR"] = RuntimeFolder().string();
    const test_support::ProgramRun run =
        test_support::RunProgram(command, environment, std::chrono::seconds(20));
    EXPECT_EQ(run.exit_code, row.exit_code) << row.name << ": " << run.err;
    EXPECT_NE(run.err.find(row.message_part), std::string::npos) << row.name << ": " << run.err;
    EXPECT_EQ(run.err.find("einstall"), std::string::npos) << row.name << ": " << run.err;
  }
  EXPECT_EQ(StoredOpenDir(), std::nullopt);
}

TEST_F(CommandLineE2ETest, HelpAndVersionNeedNoDisplay) {
  for (const char* option : {"--help", "--version"}) {
    StartWith({option}, ":no-such-display");
    EXPECT_EQ(program_->WaitForExit(10s), 0) << option;
  }
}

TEST_F(CommandLineE2ETest, WrongCommandLineEndsBeforeAnyWindow) {
  struct Row {
    std::vector<std::string> arguments;
    int exit_code;
  };
  for (const Row& row : {Row{{(home_.Path() / "нет такого.docx").string()}, 1}, Row{{"--bogus"}, 2},
                         Row{{"a.docx", "b.docx"}, 2}}) {
    StartWith(row.arguments);
    EXPECT_EQ(program_->WaitForExit(10s), row.exit_code) << row.arguments.front();
    EXPECT_FALSE(session_->HasWindow(e2e::kProgramTitle));
  }
  EXPECT_EQ(StoredOpenDir(), std::nullopt);
}

}  // namespace
