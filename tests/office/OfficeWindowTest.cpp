// The window with a .doc, as a user meets it: titlepage started with the file, «Сохранить»
// (Alt+С) stores it through a private LibreOffice, the one-time notice that LibreOffice
// rewrote the file appears as a message, Esc ends the program, and nothing of LibreOffice is
// left running. The file is read back with python3-olefile.

#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "OfficeTestSupport.h"
#include "XSession.h"
#include "office/OfficeProvider.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char kProgramTitle[] = "2017 TaLiK FERNO";

TEST(OfficeWindowTest, SavingADocInTheWindowSaysOnceThatLibreOfficeRewroteIt) {
  const std::unique_ptr<e2e::XSession> session = e2e::XSession::Start();
  ASSERT_NE(session, nullptr) << "Xvfb did not start";
  const fs::path scratch = office_test::ScratchFor("office-window-test");
  const fs::path doc = scratch / "Петров.doc";
  {
    office::OfficeOptions options;
    options.cache_folder = office_test::TestCacheFolder().string();
    office::OfficeProvider provider(options);
    const word::ApplicationPtr application = provider.CreateInstance();
    fs::copy_file(fs::path(TITLEPAGE_SOURCE_DIR) / "examples" / "diploma.docx",
                  scratch / "source.docx");
    auto opened = application->DocumentsOpen((scratch / "source.docx").string());
    ASSERT_TRUE(opened) << opened.error().description;
    ASSERT_TRUE((*opened)->SaveAs(doc.string(), word::Replace::kNo));
    ASSERT_TRUE(application->Quit());
  }
  const fs::file_time_type written = fs::last_write_time(doc);
  ASSERT_TRUE(session->SetLayouts("us,ru"));
  const fs::path cache = scratch / "cache";
  for (const char* folder : {"config", "runtime"}) fs::create_directories(scratch / folder);
  fs::permissions(scratch / "runtime", fs::perms::owner_all);
  std::unique_ptr<e2e::Process> program = e2e::Process::Start(
      {TITLEPAGE_GUI_BINARY, doc.string()},
      {{"DISPLAY", session->Display()},
       {"QT_QPA_PLATFORM", "xcb"},
       {"XDG_CONFIG_HOME", (scratch / "config").string()},
       {"XDG_RUNTIME_DIR", (scratch / "runtime").string()},
       {"XDG_CACHE_HOME", cache.string()},
       // a profile no LibreOffice runs with: the tester's own is left alone
       {"TITLEPAGE_OFFICE_USER_PROFILE", (scratch / "users-profile").string()}});
  ASSERT_NE(program, nullptr);
  const std::optional<e2e::WindowId> window = session->WaitForWindow(kProgramTitle, 60s);
  ASSERT_TRUE(window) << "the main window did not appear";
  // The document comes through a LibreOffice started for it: on a busy machine the window
  // takes the focus only once that has answered.
  ASSERT_TRUE(session->WaitForFocus(*window, 30s));
  ASSERT_TRUE(session->WaitForGroup(e2e::XSession::kRussianGroup, 5s));
  EXPECT_TRUE(session->WaitUntilStill(*window, 10s)) << "the window did not finish painting";
  (void)session->Screenshot(*window, (scratch / "window-with-doc.png").string());

  session->PressKey("c", e2e::XSession::Hold::kAlt);  // Alt+С on the Russian layout
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (fs::last_write_time(doc) == written && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_NE(fs::last_write_time(doc), written) << "the file was not stored";
  // The notice: a message box captioned as the window, which takes the keyboard focus.
  const std::optional<e2e::WindowId> notice = session->WaitForWindow(kProgramTitle, 10s, *window);
  ASSERT_TRUE(notice) << "no message after the first .doc save";
  ASSERT_TRUE(session->WaitForFocus(*notice, 10s)) << "the message did not take the focus";
  EXPECT_FALSE(session->WaitForFocus(*window, 0ms)) << "the window kept the focus";
  (void)session->Screenshot(*window, (scratch / "notice-over-window.png").string());
  session->PressKey("Return");  // closes the notice
  ASSERT_TRUE(session->WaitUntilGone(*notice, 10s)) << "the notice did not close";
  session->CloseByCloseBox(*window);
  EXPECT_TRUE(program->WaitForExit(30s).has_value()) << "the program did not end";

  const auto stored = office_test::LegacyProperties(doc);
  EXPECT_EQ(stored.at("код"), "КЕДР.092100.007ПЗ");
  EXPECT_EQ(stored.at("студ-ф"), "Петров");
  EXPECT_TRUE(office_test::ProcessesWith(cache.string()).empty());
}

}  // namespace
