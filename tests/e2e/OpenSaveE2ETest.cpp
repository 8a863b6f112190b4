// Open to Save as a user does it, on a private X server with the layouts "us,ru": the program
// starts with the Russian layout active, Alt+О opens the file dialog, the path of a copy of
// the sample is typed (switching layouts as a Russian user does for Latin and Cyrillic parts),
// a new topic, student and number are typed in Cyrillic, Alt+С saves and Esc ends the
// program. Then unzip shows the 30 new properties and LibreOffice's rendering shows them on
// the title page and in the footer.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "ProgramTest.h"
#include "ReadBack.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr char kDialogTitle[] = "Открытие файла";
constexpr int kLatinGroup = e2e::XSession::kLatinGroup;
constexpr int kRussianGroup = e2e::XSession::kRussianGroup;

class OpenSaveE2ETest : public e2e::ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    screenshots_ = fs::path(TITLEPAGE_BINARY_DIR) / "screenshots";
    fs::create_directories(screenshots_);
  }

  void Type(std::string_view utf8) {
    const std::optional<char32_t> missing = session_->Type(utf8);
    ASSERT_FALSE(missing.has_value())
        << "no key for U+" << std::hex << static_cast<unsigned>(missing.value_or(0));
  }

  void PressTab(int times) {
    for (int i = 0; i < times; ++i) session_->PressKey("Tab");
  }

  // Waits up to timeout for condition to hold; true when it does.
  template <class Condition>
  static bool WaitFor(Condition condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(50ms);
    }
    return true;
  }

  bool WaitUntilGone(const std::string& title, std::chrono::milliseconds timeout) const {
    return WaitFor([&] { return !session_->HasWindow(title); }, timeout);
  }

  fs::path screenshots_;
};

// The 30 properties after the edits below: the code follows the typed number, each person's
// name is normalised and split, the untouched fields are written back as they were.
const std::map<std::string, std::string> kStored = {
    {"код", "КЕДР.092100.012ПЗ"},
    {"тема", "Автоматизация учёта лабораторных работ"},
    {"студ", "Сидоров Алексей Борисович"},
    {"рук", "Смирнова Анна Викторовна"},
    {"рец", "Кузнецов Игорь Олегович"},
    {"конс", "Васильева Мария Сергеевна"},
    {"зк", "Соколов Андрей Николаевич"},
    {"нк", "Морозова Елена Павловна"},
    {"уч-груп", "1ПО-21Д"},
    {"уч-ном", "12"},
    {"год-поступления", "21"},
    {"уч-год", "26"},
    {"студ-ф", "Сидоров"},
    {"студ-и", "А"},
    {"студ-о", "Б"},
    {"рук-ф", "Смирнова"},
    {"рук-и", "А"},
    {"рук-о", "В"},
    {"рец-ф", "Кузнецов"},
    {"рец-и", "И"},
    {"рец-о", "О"},
    {"конс-ф", "Васильева"},
    {"конс-и", "М"},
    {"конс-о", "С"},
    {"зк-ф", "Соколов"},
    {"зк-и", "А"},
    {"зк-о", "Н"},
    {"нк-ф", "Морозова"},
    {"нк-и", "Е"},
    {"нк-о", "П"},
};

std::string ReadFileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool Contains(const std::string& text, std::string_view piece) {
  return text.find(piece) != std::string::npos;
}

TEST_F(OpenSaveE2ETest, OpenTypeSaveCloseThenTheDocumentShowsTheNewTitleData) {
  const fs::path folder = home_.Path() / "Дипломы";
  const fs::path document = folder / "Петров.docx";
  fs::create_directories(folder);
  fs::copy_file(fs::path(TITLEPAGE_SOURCE_DIR) / "examples" / "diploma.docx", document);
  ASSERT_TRUE(session_->SetLayouts("us,ru"));
  session_->LockGroup(kLatinGroup);

  const std::optional<e2e::WindowId> window = StartProgram();
  ASSERT_TRUE(window.has_value()) << "the main window did not appear";
  ASSERT_TRUE(session_->WaitForGroup(kRussianGroup, 5s)) << "the program did not switch to Russian";

  session_->PressKey("j", e2e::XSession::Hold::kAlt);  // Alt+О on the Russian layout
  const std::optional<e2e::WindowId> dialog = session_->WaitForWindow(kDialogTitle, 10s);
  ASSERT_TRUE(dialog.has_value()) << "Alt+О opened no file dialog";
  ASSERT_TRUE(session_->WaitForFocus(*dialog, 5s)) << "the file dialog did not take the focus";
  EXPECT_TRUE(session_->WaitUntilStill(*dialog, 5s)) << "the file dialog kept changing";
  Type(document.string());
  EXPECT_TRUE(session_->WaitUntilStill(*dialog, 5s)) << "the typed path kept changing";
  session_->PressKey("Return");
  // The first Enter may only take the entry of the completion list that typing opened.
  if (!WaitUntilGone(kDialogTitle, 1s)) session_->PressKey("Return");
  ASSERT_TRUE(WaitUntilGone(kDialogTitle, 10s)) << "the dialog did not take the typed path";
  EXPECT_TRUE(WaitFor([&] { return fs::exists(folder / ".~lock.Петров.docx#"); }, 10s))
      << "the document was not opened";
  EXPECT_TRUE(session_->WaitUntilStill(*window, 5s)) << "the window kept changing";
  EXPECT_TRUE(session_->Screenshot(*window, (screenshots_ / "open-save-loaded.png").string()));

  // The focus is back where Alt+О found it, in the file name; Tab goes on to the topic, then
  // through the fields in their order on screen, selecting each one's text.
  PressTab(1);
  Type("Автоматизация учёта лабораторных работ");
  PressTab(1);
  Type("сидоров алексей борисович");
  PressTab(7);  // past the other five names and the group, to the number in the list
  Type("12");
  session_->LockGroup(kRussianGroup);
  const std::string before_save = ReadFileBytes(document);
  session_->PressKey("c", e2e::XSession::Hold::kAlt);  // Alt+С
  EXPECT_TRUE(WaitFor([&] { return ReadFileBytes(document) != before_save; }, 10s))
      << "Alt+С saved nothing";
  EXPECT_TRUE(session_->WaitUntilStill(*window, 5s)) << "the window kept changing";
  EXPECT_TRUE(session_->Screenshot(*window, (screenshots_ / "open-save-edited.png").string()));
  // Esc ends the program; had saving shown a message box, Esc would only close that.
  session_->PressKey("Escape");

  ASSERT_EQ(program_->WaitForExit(10s), 0);
  EXPECT_FALSE(fs::exists(folder / ".~lock.Петров.docx#")) << "the document is still locked";

  EXPECT_EQ(readback::CustomProperties(document), kStored);

  ASSERT_TRUE(readback::HaveProgram("soffice") && readback::HaveProgram("pdftotext"));
  const std::vector<std::string> pages = readback::RenderedPages(document, home_.Path() / "lo");
  ASSERT_GE(pages.size(), 2U) << "LibreOffice could not render the saved document";
  for (std::string_view shown : {"АВТОМАТИЗАЦИЯ УЧЁТА ЛАБОРАТОРНЫХ РАБОТ", "КЕДР.092100.012ПЗ",
                                 "Сидоров Алексей Борисович", "номер по списку 12"}) {
    EXPECT_TRUE(Contains(pages[0], shown)) << shown << "\nnot on the title page:\n" << pages[0];
  }
  EXPECT_FALSE(Contains(pages[0], "Петров")) << pages[0];
  for (std::string_view shown : {"КЕДР.092100.012ПЗ", "Сидоров А.Б.",
                                 "Автоматизация учёта лабораторных работ ККИТ, группа 1ПО-21Д"}) {
    EXPECT_TRUE(Contains(pages[1], shown)) << shown << "\nnot in the footer of page 2:\n"
                                           << pages[1];
  }
  EXPECT_FALSE(Contains(pages[1], "Петров П.П.")) << pages[1];
}

// The open-file dialog as a user sees it, at the normal scale and at twice it: shown for a
// folder of documents of different sizes and a subfolder, and kept as screenshots
// (open-dialog-1x.png, open-dialog-2x.png) to look at.
TEST_F(OpenSaveE2ETest, TheOpenDialogAtOneAndTwoTimesTheScale) {
  const fs::path folder = home_.Path() / "Дипломы группы 1ПО-21Д";
  fs::create_directories(folder / "Черновики");
  fs::copy_file(fs::path(TITLEPAGE_SOURCE_DIR) / "examples" / "diploma.docx",
                folder / "Петров Пётр Петрович, диплом.docx");
  fs::copy_file(fs::path(TITLEPAGE_SOURCE_DIR) / "examples" / "diploma-template.dotx",
                folder / "Шаблон.dotx");
  std::ofstream(folder / "Сидоров.doc", std::ios::binary) << std::string(3 * 1024 * 1024, 'x');
  std::ofstream(folder / "пустой.docx", std::ios::binary) << std::string(200, 'x');
  std::ofstream(SettingsFile()) << "[ORBITMain]\nORBITOpenDir=" << folder.string() << "/\n";
  ASSERT_TRUE(session_->SetLayouts("us,ru"));

  for (const char* scale : {"1", "2"}) {
    session_->LockGroup(kLatinGroup);
    program_ = e2e::Process::Start({TITLEPAGE_GUI_BINARY},
                                   {{"DISPLAY", session_->Display()},
                                    {"QT_QPA_PLATFORM", "xcb"},
                                    {"QT_SCALE_FACTOR", scale},
                                    {"XDG_CONFIG_HOME", ConfigFolder().string()},
                                    {"XDG_RUNTIME_DIR", RuntimeFolder().string()}});
    ASSERT_NE(program_, nullptr);
    const std::optional<e2e::WindowId> window = session_->WaitForWindow(e2e::kProgramTitle, 20s);
    ASSERT_TRUE(window.has_value()) << scale;
    ASSERT_TRUE(session_->WaitForFocus(*window, 5s));
    ASSERT_TRUE(session_->WaitForGroup(kRussianGroup, 5s));
    session_->PressKey("j", e2e::XSession::Hold::kAlt);  // Alt+О
    const std::optional<e2e::WindowId> dialog = session_->WaitForWindow(kDialogTitle, 10s);
    ASSERT_TRUE(dialog.has_value()) << scale;
    ASSERT_TRUE(session_->WaitForFocus(*dialog, 5s));
    EXPECT_TRUE(session_->WaitUntilStill(*dialog, 5s));
    const std::string name = std::string("open-dialog-") + scale + "x.png";
    EXPECT_TRUE(session_->Screenshot(*dialog, (screenshots_ / name).string()));
    session_->PressKey("Escape");
    ASSERT_TRUE(WaitUntilGone(kDialogTitle, 10s));
    ASSERT_TRUE(session_->WaitForFocus(*window, 5s));
    session_->PressKey("Escape");
    EXPECT_EQ(program_->WaitForExit(10s), 0) << scale;
  }
}

}  // namespace
