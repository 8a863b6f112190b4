// The desktop program as a user meets it, on a private X server with the layouts "us,ru":
// the window appears in its size, the keyboard is Russian while it runs and back to what it
// was afterwards, and every way out stores the folder.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "ProgramTest.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class MainWindowE2ETest : public e2e::ProgramTest {
 protected:
  // The group the program should come back to, and the program's folder with its "/".
  static std::string ProgramFolder() {
    return fs::path(TITLEPAGE_GUI_BINARY).parent_path().string() + "/";
  }

  void Type(std::string_view utf8) {
    const std::optional<char32_t> missing = session_->Type(utf8);
    ASSERT_FALSE(missing.has_value())
        << "no key for U+" << std::hex << static_cast<unsigned>(missing.value_or(0));
  }
};

TEST_F(MainWindowE2ETest, WindowAppearsRussianWhileItRunsAndEscRestoresTheLayout) {
  ASSERT_TRUE(session_->SetLayouts("us,ru"));
  session_->LockGroup(0);

  const std::optional<e2e::WindowId> window = StartProgram();
  ASSERT_TRUE(window.has_value()) << "the main window did not appear";
  const e2e::WindowGeometry geometry = session_->Geometry(*window);
  EXPECT_EQ(geometry.width, 846);
  EXPECT_EQ(geometry.height, 557);
  EXPECT_EQ(geometry.x, (1280 - 846) / 2);
  EXPECT_EQ(geometry.y, (1024 - 557) / 2);
  EXPECT_TRUE(session_->WaitForGroup(1, 5s)) << "the Russian layout while the program runs";

  // A filled-in window for the screenshot, typed on physical keys in the Russian layout.
  session_->PressKey("Tab");
  Type("Система учёта успеваемости студентов");
  session_->PressKey("Tab");
  Type("Иванов Иван Иванович");
  for (int field = 3; field <= 8; ++field) session_->PressKey("Tab");  // to the group
  Type("ИС-41");
  session_->PressKey("Tab");
  Type("1");
  session_->PressKey("Tab");
  Type("21");
  session_->PressKey("Tab");
  Type("25");
  EXPECT_TRUE(session_->WaitUntilStill(*window, 5s)) << "the window kept changing";
  fs::create_directories(fs::path(TITLEPAGE_BINARY_DIR) / "screenshots");
  EXPECT_TRUE(session_->Screenshot(
      *window, (fs::path(TITLEPAGE_BINARY_DIR) / "screenshots" / "main-window.png").string()));

  session_->PressKey("Escape");

  EXPECT_EQ(program_->WaitForExit(10s), 0);
  EXPECT_EQ(session_->Group(), 0);
  EXPECT_EQ(StoredOpenDir(), ProgramFolder());
}

TEST_F(MainWindowE2ETest, CloseBoxRestoresTheLayoutOfStartUpWhateverTheUserChoseMeanwhile) {
  ASSERT_TRUE(session_->SetLayouts("us,de,ru"));
  session_->LockGroup(1);
  const std::optional<e2e::WindowId> window = StartProgram();
  ASSERT_TRUE(window.has_value());
  EXPECT_TRUE(session_->WaitForGroup(2, 5s)) << "the program did not switch to Russian";
  session_->LockGroup(0);  // the user switches to another layout

  session_->CloseByCloseBox(*window);

  EXPECT_EQ(program_->WaitForExit(10s), 0);
  EXPECT_EQ(session_->Group(), 1);
  EXPECT_EQ(StoredOpenDir(), ProgramFolder());
}

TEST_F(MainWindowE2ETest, AltWithTheRussianLetterOfCloseEndsTheProgram) {
  ASSERT_TRUE(session_->SetLayouts("us,ru"));
  session_->LockGroup(0);
  ASSERT_TRUE(StartProgram().has_value());
  ASSERT_TRUE(session_->WaitForGroup(1, 5s)) << "the program did not switch to Russian";

  session_->PressKey("p", e2e::XSession::Hold::kAlt);  // З on the Russian layout

  EXPECT_EQ(program_->WaitForExit(10s), 0);
  EXPECT_EQ(session_->Group(), 0);
}

TEST_F(MainWindowE2ETest, TerminationSignalEndsThroughTheUnload) {
  ASSERT_TRUE(session_->SetLayouts("us,ru"));
  session_->LockGroup(0);
  std::ofstream(SettingsFile()) << "[ORBITMain]\nORBITOpenDir=/home/student/Дипломы\n";
  ASSERT_TRUE(StartProgram().has_value());

  program_->Terminate();

  EXPECT_EQ(program_->WaitForExit(10s), 0);
  EXPECT_EQ(session_->Group(), 0);
  EXPECT_EQ(StoredOpenDir(), "/home/student/Дипломы");
}

TEST_F(MainWindowE2ETest, SessionWithoutRussianKeepsItsLayout) {
  ASSERT_TRUE(session_->SetLayouts("us,de"));
  session_->LockGroup(1);
  ASSERT_TRUE(StartProgram().has_value());
  EXPECT_EQ(session_->Group(), 1);
  session_->PressKey("Escape");
  EXPECT_EQ(program_->WaitForExit(10s), 0);
  EXPECT_EQ(session_->Group(), 1);
}

TEST_F(MainWindowE2ETest, UnreadableSettingsShowTheStartUpErrorAndNoWindow) {
  ASSERT_TRUE(session_->SetLayouts("us,ru"));
  session_->LockGroup(0);
  fs::create_directories(SettingsFile());  // a folder cannot be read as settings

  // The message box carries the application title too; it is not the main window's size.
  const std::optional<e2e::WindowId> message = StartProgram();
  ASSERT_TRUE(message.has_value()) << "no message box appeared";
  EXPECT_NE(session_->Geometry(*message).width, 846);
  fs::create_directories(fs::path(TITLEPAGE_BINARY_DIR) / "screenshots");
  EXPECT_TRUE(session_->Screenshot(
      *message, (fs::path(TITLEPAGE_BINARY_DIR) / "screenshots" / "start-up-error.png").string()));
  EXPECT_EQ(session_->Group(), 0);

  session_->PressKey("Return");  // OK

  EXPECT_EQ(program_->WaitForExit(10s), 1);
  EXPECT_EQ(session_->Group(), 0);
  EXPECT_TRUE(fs::is_directory(SettingsFile()));  // nothing stored
}

// A window can close between two calls that ask about it (a popup after XQueryTree listed it):
// asking about it then must not end the test process, which would leave its X server behind.
TEST(XSessionTest, AskingAboutAWindowThatIsGoneIsNoFatalError) {
  const std::unique_ptr<e2e::XSession> session = e2e::XSession::Start();
  ASSERT_NE(session, nullptr) << "Xvfb did not start";
  constexpr e2e::WindowId kGone = 0x7FFFFF;  // an id no client holds
  EXPECT_EQ(session->Geometry(kGone), e2e::WindowGeometry{});
  EXPECT_FALSE(session->WaitForFocus(kGone, 100ms));
}

}  // namespace
