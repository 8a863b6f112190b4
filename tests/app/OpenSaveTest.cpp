// The main window over the embedded engine on real files: the file dialog driven by typing a
// path, the sample's properties in the fields, typed edits saved, and the saved document read
// back by programs that share no code with ours (unzip, LibreOffice, pdftotext). Failures of
// opening and saving are shown and lose nothing; a cancelled dialog changes nothing; a
// document made from a template is never saved here and is handed over on Close.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

#include "FileDialogInput.h"
#include "KeyInput.h"
#include "QtTestEnvironment.h"
#include "ReadBack.h"
#include "ScratchFolder.h"
#include "TestPackages.h"
#include "app/Controller.h"
#include "engine/EmbeddedProvider.h"
#include "props/PropertyTable.h"
#include "ui/Form1/Form1.h"

namespace {

namespace fs = std::filesystem;
using testing_qt::PressAccessKey;

// The caption expected on messages and on the question about unsaved edits. The tests compare it
// whole, so a changed program title fails them here first.
constexpr std::string_view kTitle = "2017 TaLiK FERNO";
// Tests work on copies of this file and read the original only as the reference for "unchanged":
// comparing the copy's bytes with these shows that nothing was written.
const fs::path kSample = fs::path(TITLEPAGE_SOURCE_DIR) / "examples" / "diploma.docx";
// Serves three purposes: a template opened for editing, a template a new document is made from,
// and, in the save fault test, the foreign content another program puts in place of the open
// document.
const fs::path kSampleTemplate =
    fs::path(TITLEPAGE_SOURCE_DIR) / "examples" / "diploma-template.dotx";

// What the sample document shows in fields 1 to 11, and the code field 0 computes from it.
const std::map<int, std::string> kSampleFields = {
    {1, "Разработка информационной системы учёта заявок"},
    {2, "Петров Пётр Петрович"},
    {3, "Смирнова Анна Викторовна"},
    {4, "Кузнецов Игорь Олегович"},
    {5, "Васильева Мария Сергеевна"},
    {6, "Соколов Андрей Николаевич"},
    {7, "Морозова Елена Павловна"},
    {8, "1ПО-21Д"},
    {9, "7"},
    {10, "21"},
    {11, "26"},
};
// Fields 10 and 9 supply the varying digits: 21 gives the first two digits of "2100" after "09",
// and 7 is padded to three digits, 007. With 22 and 12 typed instead the code becomes
// КЕДР.092200.012ПЗ.
constexpr std::string_view kSampleCode = "КЕДР.092100.007ПЗ";

// One call of the controller's message callback. The callback receives string views, so the texts
// are held here as owned strings that stay valid after it returns.
struct Message {
  word::MessageKind kind;
  std::string caption;
  std::string text;
};

// Reads in binary mode so that comparisons are byte for byte. A file that cannot be opened yields
// an empty string instead of an error, so a vanished document shows up as a difference from the
// expected bytes.
std::string ReadBytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A set makes the result independent of the order in which the file system lists entries. With the
// error_code overload a folder that is missing gives an empty set rather than an exception.
std::set<std::string> NamesIn(const fs::path& folder) {
  std::set<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// The lock file that tells office programs a document is open.
fs::path LockOf(const fs::path& document) {
  // For "Петров П.П. диплом.docx" this is ".~lock.Петров П.П. диплом.docx#" in the same folder.
  // The extension stays in the name, so a .docx and a .dotx with one stem have separate locks.
  return document.parent_path() / (".~lock." + document.filename().string() + "#");
}

// An empty piece is found in any text, so table rows that use "" for "no message" must be handled
// by a separate branch and not passed here.
bool Contains(const std::string& text, std::string_view piece) {
  return text.find(piece) != std::string::npos;
}

// Drives a real form and controller over the embedded engine inside a scratch folder. Messages,
// hand-overs and unloads are recorded by callbacks instead of being acted on, so a test types and
// clicks, then checks those records, the fields, and the files on disk.
class OpenSaveTest : public ::testing::Test {
 protected:
  // The order matters: the folders, paths and property table must be ready before the controller
  // is built, and the form must be attached before it is shown and typed into.
  void SetUp() override {
    folder_ = root_ / "Дипломы 2026";
    fs::create_directories(folder_);
    fs::create_directories(root_ / "Документы");
    document_ = folder_ / "Петров П.П. диплом.docx";
    // A fresh copy for each test, because the tests overwrite, replace and move this file.
    fs::copy_file(kSample, document_);

    // Folder paths in the context end with a slash, as OpenDir does after an open. The first file
    // dialog is expected to start here.
    context_.Paths.AppPath = root_.string() + "/";
    // The callback returns a constant, so nothing the table derives from it depends on the day the
    // tests run.
    context_.Props = props::BuildPropertyTable([] { return 2026; });

    engine::EngineOptions options;
    // Records the path in place of handing the file to another program. Only a document made from
    // a template is expected to arrive here, and only on Close.
    options.hand_over = [this](const std::string& path) { handed_over_.push_back(path); };
    options.documents_folder = (root_ / "Документы").string();
    controller_ = std::make_unique<app::Controller>(
        context_, std::make_shared<engine::EmbeddedProvider>(std::move(options)),
        [this](word::MessageKind kind, std::string_view caption, std::string_view text) {
          // The views are copied into strings before the callback returns, since nothing keeps the
          // viewed text alive afterwards.
          messages_.push_back({kind, std::string(caption), std::string(text)});
        });
    form_ = std::make_unique<ui::Form1>();
    controller_->Attach(*form_);
    // Set after Attach so that this counter is the hook in force. The tests use the count to check
    // that one way out unloads the form exactly once.
    form_->GetHooks().Unload = [this] { ++unloads_; };
    form_->show();
    // Keyboard focus and key presses need an active window. A fatal failure in SetUp makes
    // googletest skip the test body, so no test goes on to type into a window that never became
    // active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
  }

  // The form goes before the controller it is attached to. Both go before the fixture's own
  // members are destroyed, so the scratch folder and the vectors written by the callbacks still
  // exist while they shut down.
  void TearDown() override {
    form_.reset();
    controller_.reset();
  }

  ui::Form1& Form() { return *form_; }
  std::string Field(int index) const { return form_->FieldText(index).toStdString(); }

  // Presses button, which opens the file dialog; act sees the dialog once it is up and must
  // end it.
  void WithFileDialog(QPushButton* button, const std::function<void(QFileDialog&)>& act) {
    // The button press and act are handed over together because a modal dialog keeps click() from
    // returning until it is closed. Code placed after the click would run too late to reach the
    // dialog.
    EXPECT_TRUE(testing_qt::WithModalFileDialog([button] { button->click(); }, act,
                                                std::chrono::seconds(20)));
    // The next step usually types into a field, which works only once the main window is active
    // again after the dialog, so this waits for it.
    EXPECT_TRUE(QTest::qWaitFor([this] { return QApplication::activeWindow() == form_.get(); }))
        << "the main window did not take the keyboard back";
  }

  // A path the dialog refuses leaves it on the screen. That is reported as a failure naming what
  // the box really holds, which tells mistyped text from a path that was entered correctly but not
  // accepted.
  static void TypePathAndEnter(QFileDialog& shown, const fs::path& path) {
    testing_qt::TypePathAndEnter(shown, QString::fromStdString(path.string()));
    if (shown.isVisible()) {
      // "fileNameEdit" is the object name Qt's own file dialog gives its name box. A dialog
      // without such a widget is reported as "?" instead of dereferencing null.
      auto* name_box = shown.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      ADD_FAILURE() << "the dialog did not take the typed path; its name box holds "
                    << (name_box ? name_box->text().toStdString() : std::string("?"));
    }
  }

  // "&Открыть", the path typed, Enter.
  void OpenByTyping(const fs::path& path) {
    // Says nothing about whether the document was attached. The tests of failing opens use it too,
    // so callers check the messages and NoDocument themselves.
    WithFileDialog(form_->cmdDoc(), [&](QFileDialog& shown) { TypePathAndEnter(shown, path); });
  }

  // Replaces a field's text by typing, after Tab has brought the focus (and selected all).
  void TypeInto(int index, const std::string& text) {
    QWidget* field = form_->tText(index);
    field->setFocus(Qt::TabFocusReason);
    // Typing an empty string would send no key and leave the old text in place. Backspace deletes
    // the selection that the Tab focus made, which is how field 5 is emptied in kEdits.
    if (text.empty()) {
      QTest::keyClick(field, Qt::Key_Backspace);
    } else {
      testing_qt::Type(field, QString::fromStdString(text));
    }
  }

  // Checks fields 1 to 11 and the computed code. It also serves after a failed open, where the
  // form must still show the previous document's values.
  void ExpectSampleFields() {
    for (const auto& [index, value] : kSampleFields) {
      EXPECT_EQ(Field(index), value) << "field " << index;
    }
    EXPECT_EQ(Field(0), kSampleCode);
  }

  // Every message shown, one a line, for a failure's report.
  std::string MessageTexts() const {
    std::string texts;
    for (const Message& message : messages_) texts += message.text + "\n";
    return texts;
  }

  // Declaration order matters here. scratch_ must come before root_, which is initialised from it,
  // and members are destroyed in reverse, so the folder, the context and the vectors used by the
  // callbacks outlive the controller and the form.
  test_support::ScratchFolder scratch_{"titlepage-app"};
  fs::path root_ = scratch_.path();
  fs::path folder_;
  fs::path document_;
  shell::AppContext context_;
  std::vector<Message> messages_;
  std::vector<std::string> handed_over_;
  int unloads_ = 0;
  std::unique_ptr<app::Controller> controller_;
  std::unique_ptr<ui::Form1> form_;
};

// ---- the main use: open the sample, edit, save, read it back ----

// What the user types into which field.
const std::vector<std::pair<int, std::string>> kEdits = {
    {1, "Автоматизация учёта лабораторных работ"},
    {2, "  сидоров  алексей борисович "},
    {3, "КУЗЬМИНА-ЛЕБЕДЕВА ольга"},
    {5, ""},
    {8, "2ИС 22"},  // the space is refused as it is typed
    {9, "12"},
    {10, "22"},
    {11, "27"},
};

// The 30 properties the saved document must hold afterwards: names normalised and split, the
// code recomputed, the fields not typed into written back as they were.
const std::map<std::string, std::string> kStoredAfterEdits = {
    {"код", "КЕДР.092200.012ПЗ"},
    {"тема", "Автоматизация учёта лабораторных работ"},
    {"студ", "Сидоров Алексей Борисович"},
    {"рук", "Кузьмина-Лебедева Ольга "},
    {"рец", "Кузнецов Игорь Олегович"},
    {"конс", ""},
    {"зк", "Соколов Андрей Николаевич"},
    {"нк", "Морозова Елена Павловна"},
    {"уч-груп", "2ИС22"},
    {"уч-ном", "12"},
    {"год-поступления", "22"},
    {"уч-год", "27"},
    {"студ-ф", "Сидоров"},
    {"студ-и", "А"},
    {"студ-о", "Б"},
    {"рук-ф", "Кузьмина-Лебедева"},
    {"рук-и", "О"},
    {"рук-о", ""},
    {"рец-ф", "Кузнецов"},
    {"рец-и", "И"},
    {"рец-о", "О"},
    {"конс-ф", ""},
    {"конс-и", ""},
    {"конс-о", ""},
    {"зк-ф", "Соколов"},
    {"зк-и", "А"},
    {"зк-о", "Н"},
    {"нк-ф", "Морозова"},
    {"нк-и", "Е"},
    {"нк-о", "П"},
};

// Fields 4, 6 and 7 are left alone on purpose of comparison: their values must come back from the
// saved file as they were, beside the edited ones. The result is checked three ways: the stored
// properties, the rendered pages, and the names left in the folder.
TEST_F(OpenSaveTest, SampleOpensEditsSaveAndReadBackIndependently) {
  OpenByTyping(document_);

  EXPECT_TRUE(messages_.empty()) << MessageTexts();
  EXPECT_FALSE(Form().NoDocument());
  EXPECT_EQ(Form().tPath()->text().toStdString(), folder_.string() + "/");
  EXPECT_EQ(Form().tFile()->text().toStdString(), document_.filename().string());
  // The folder is kept with a trailing slash and the file as a full path, so the folder boxes and
  // OpenDir compare equal to the same string.
  EXPECT_EQ(context_.Paths.OpenDir, folder_.string() + "/");
  EXPECT_EQ(context_.Paths.CurrentFile, document_.string());
  ExpectSampleFields();
  EXPECT_TRUE(fs::exists(LockOf(document_))) << "no lock file while the document is open";
  EXPECT_EQ(ReadBytes(document_), ReadBytes(kSample)) << "opening changed the file";

  for (const auto& [index, text] : kEdits) TypeInto(index, text);
  EXPECT_EQ(Field(0), "КЕДР.092200.012ПЗ") << "the code follows fields 9 and 10 as they are typed";
  // The access key is sent to the widget that has the focus, which after the loop is the field
  // typed into last, number 11. This checks that the shortcut works from inside a field.
  QWidget* focused = QApplication::focusWidget();
  ASSERT_NE(focused, nullptr) << "no field has the keyboard";
  // Must be read before the key press, because the wait below recognises the save by the file's
  // bytes differing from these.
  const std::string before = ReadBytes(document_);
  PressAccessKey(focused, QChar(u'С'));  // Alt+С where the typing ended
  // The button is pressed a moment later, visibly: wait for the save or its message.
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return !messages_.empty() || ReadBytes(document_) != before; }, 10000));

  EXPECT_TRUE(messages_.empty()) << MessageTexts();
  // The field keeps its double spaces and small letters, while the stored property is "Сидоров
  // Алексей Борисович". Normalising happens on the way to the file only.
  EXPECT_EQ(Field(2), "  сидоров  алексей борисович ") << "storing changes no field but the code";
  EXPECT_EQ(Field(0), "КЕДР.092200.012ПЗ");
  // The whole map is compared, so a missing, changed or additional property fails alike. A file
  // whose properties cannot be read gives no map and is unequal too.
  EXPECT_EQ(readback::CustomProperties(document_), kStoredAfterEdits);
  // The lock file belongs in this set because the document is still open after a save. Anything
  // else in the folder would be a leftover of writing.
  EXPECT_EQ(NamesIn(folder_), (std::set<std::string>{document_.filename().string(),
                                                     LockOf(document_).filename().string()}))
      << "a temporary file was left behind";

  // Missing programs fail the test rather than skip it, so a machine without them cannot pass with
  // the rendering unchecked.
  ASSERT_TRUE(readback::HaveProgram("soffice") && readback::HaveProgram("pdftotext"));
  const std::vector<std::string> pages = readback::RenderedPages(document_, root_ / "lo");
  ASSERT_GE(pages.size(), 2U) << "LibreOffice could not render the saved document";
  const std::string& title_page = pages[0];
  // These are texts the document composes from several properties. For example, 2ИС22, 12, 22 and
  // 27 together give the group line with 2022–2027, and the topic appears in capitals although it
  // is stored as typed.
  for (std::string_view shown :
       {"АВТОМАТИЗАЦИЯ УЧЁТА ЛАБОРАТОРНЫХ РАБОТ", "КЕДР.092200.012ПЗ", "Сидоров Алексей Борисович",
        "Кузьмина-Лебедева Ольга", "Кузнецов Игорь Олегович",
        "Группа 2ИС22, номер по списку 12, годы обучения 2022–2027", "Кедровск 2027",
        "Соколов А.Н."}) {
    EXPECT_TRUE(Contains(title_page, shown)) << shown << "\nnot on the title page:\n" << title_page;
  }
  // Values from before the edits. "Васильева" was in field 5, which was emptied and not replaced,
  // so this also covers a field that must render as nothing.
  for (std::string_view gone : {"Петров", "Смирнова", "Васильева", "КЕДР.092100.007ПЗ"}) {
    EXPECT_FALSE(Contains(title_page, gone)) << gone << " still on the title page";
  }
  const std::string& next_page = pages[1];  // its footer holds the stamp
  for (std::string_view shown : {"КЕДР.092200.012ПЗ", "Сидоров А.Б.",
                                 "Автоматизация учёта лабораторных работ ККИТ, группа 2ИС22"}) {
    EXPECT_TRUE(Contains(next_page, shown)) << shown << "\nnot on page 2:\n" << next_page;
  }
  EXPECT_FALSE(Contains(next_page, "Петров П.П."));

  // A second save after more typing writes over our own first save.
  TypeInto(4, "орлов олег");
  // A direct click is handled before it returns, so the results can be checked at once, unlike the
  // access key above, which needs a wait.
  Form().cmdSave()->click();
  EXPECT_TRUE(messages_.empty()) << MessageTexts();
  const auto again = readback::CustomProperties(document_);
  ASSERT_TRUE(again.has_value());
  // The typed name has no patronymic, and the space before the missing third part is kept in the
  // stored value, as in "Кузьмина-Лебедева Ольга ".
  EXPECT_EQ(again->at("рец"), "Орлов Олег ");
  EXPECT_EQ(again->at("рец-ф"), "Орлов");
  EXPECT_EQ(again->at("студ"), "Сидоров Алексей Борисович");

  // Taken after the last save so that the comparison after Close covers Close alone.
  const std::string saved = ReadBytes(document_);
  Form().cmdClose()->click();
  EXPECT_EQ(unloads_, 1);
  EXPECT_FALSE(fs::exists(LockOf(document_))) << "Close left the lock file";
  EXPECT_EQ(ReadBytes(document_), saved) << "Close changed the saved file";
  EXPECT_TRUE(handed_over_.empty());
}

// ---- a save that fails shows why and loses nothing ----

enum class Interference {
  kReplacedByAnotherProgram,  // another program saved its own version over the file
  kFolderVanished,            // the document's folder was moved away
};

// One kind of interference and the failure number expected for it. The name becomes the last part
// of the test's name, so it must be unique and made of letters, digits or underscores.
struct SaveFaultCase {
  const char* name;
  Interference interference;
  int number;  // of the failure the message shows
  // googletest finds this through the argument's type and prints the row by its name instead of
  // dumping its bytes.
  friend void PrintTo(const SaveFaultCase& row, std::ostream* out) { *out << row.name; }
};

class SaveFaultTest : public OpenSaveTest, public ::testing::WithParamInterface<SaveFaultCase> {};

// Opens and edits the document, then changes the disk behind the program's back before Save is
// pressed. Each case must give one error and leave alone the bytes now on disk, then the second
// half shows whether another try may succeed.
TEST_P(SaveFaultTest, MessageSaysWhyAndTheFileOnDiskIsKept) {
  const SaveFaultCase& row = GetParam();
  OpenByTyping(document_);
  ASSERT_FALSE(Form().NoDocument());
  TypeInto(2, "сидоров алексей борисович");

  fs::path kept = document_;  // where the file now is whose bytes must survive
  std::string kept_bytes;
  const fs::path moved = root_ / "Перенесено";
  switch (row.interference) {
    case Interference::kReplacedByAnotherProgram: {
      // The new version is written under another name and renamed over the document, so document_
      // becomes a different file in one step rather than the opened file with new content.
      const fs::path theirs = folder_ / "их версия.tmp";
      fs::copy_file(kSampleTemplate, theirs);
      fs::rename(theirs, document_);
      // Here the bytes to protect are the other program's version, not the sample that was opened.
      kept_bytes = ReadBytes(kSampleTemplate);
      break;
    }
    case Interference::kFolderVanished:
      // The rename takes the lock file along with the document, so the old path has neither.
      fs::rename(folder_, moved);
      kept = moved / document_.filename();
      kept_bytes = ReadBytes(kSample);
      break;
  }
  // Listed after the interference and just before the save, so that a difference can only come
  // from the save.
  const std::set<std::string> names_before = NamesIn(kept.parent_path());

  Form().cmdSave()->click();

  ASSERT_EQ(messages_.size(), 1U) << MessageTexts();
  EXPECT_EQ(messages_[0].kind, word::MessageKind::kError);
  EXPECT_EQ(messages_[0].caption, kTitle);
  const std::string prefix =
      "Не удалось сохранить документ: " + std::to_string(row.number) + ".\r\n";
  EXPECT_TRUE(messages_[0].text.starts_with(prefix)) << messages_[0].text;
  // The prefix alone would satisfy the check above. The text has to be longer, with a description
  // following the number.
  EXPECT_GT(messages_[0].text.size(), prefix.size()) << "no description";
  EXPECT_EQ(ReadBytes(kept), kept_bytes) << "the file on disk was touched";
  EXPECT_EQ(NamesIn(kept.parent_path()), names_before) << "a temporary file was left behind";
  EXPECT_EQ(Field(2), "сидоров алексей борисович") << "the typed text is kept for another try";
  EXPECT_FALSE(Form().NoDocument());

  if (row.interference == Interference::kFolderVanished) {
    // A save that created missing folders would put a second copy at the old path and hide from
    // the user that the document had moved.
    EXPECT_FALSE(fs::exists(folder_)) << "saving made the vanished folder again";
    // Once the folder is back, what was typed is still there to save.
    fs::rename(moved, folder_);
    // Cleared so that the emptiness check below sees only the second save. The file moved back is
    // the very one that was opened, so this save is accepted.
    messages_.clear();
    Form().cmdSave()->click();
    EXPECT_TRUE(messages_.empty()) << MessageTexts();
    const auto stored = readback::CustomProperties(document_);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->at("студ"), "Сидоров Алексей Борисович");
  } else {
    // Another program's work is never written over, however often the user presses Save.
    messages_.clear();
    Form().cmdSave()->click();
    ASSERT_EQ(messages_.size(), 1U);
    EXPECT_TRUE(messages_[0].text.starts_with(prefix)) << messages_[0].text;
    EXPECT_EQ(ReadBytes(kept), kept_bytes);
  }
}

INSTANTIATE_TEST_SUITE_P(
    OpenSave, SaveFaultTest,
    ::testing::Values(SaveFaultCase{"ReplacedByAnotherProgram",
                                    Interference::kReplacedByAnotherProgram, 7007},
                      // Gone from where it was opened counts as changed by another program as well.
                      SaveFaultCase{"FolderVanished", Interference::kFolderVanished, 7007}),
    [](const ::testing::TestParamInfo<SaveFaultCase>& row) { return row.param.name; });

// ---- what a save says about the document's fields ----

struct FieldsConclusionCase {
  // A document built from XML snippets and the exact sentence expected after its first save. The
  // two snippets let a row have fields without our keys, or no fields at all.
  const char* name;
  std::string body_xml;        // the document's body
  std::string properties_xml;  // its custom properties before the first save
  std::string conclusion;      // the line `titlepage-cli set` prints after saving it
  friend void PrintTo(const FieldsConclusionCase& row, std::ostream* out) { *out << row.name; }
};

class FieldsConclusionTest : public OpenSaveTest,
                             public ::testing::WithParamInterface<FieldsConclusionCase> {};

// A document none of whose fields shows a key is saved, and then told so once, in the line
// the command line prints after `set`; the sample, whose fields show them, is told nothing
// (SampleOpensEditsSaveAndReadBackIndependently).
TEST_P(FieldsConclusionTest, TheFirstSaveSaysWhatTheCommandLineSays) {
  const FieldsConclusionCase& row = GetParam();
  const fs::path path = folder_ / "без наших полей.docx";
  // Builds a small package beside the usual sample copy, with just the body and properties of the
  // row, so the conclusion depends on nothing else in the document.
  engine::testing::PackageBuilder::Document(row.body_xml)
      .CustomProperties(row.properties_xml)
      .WriteTo(path);
  OpenByTyping(path);
  ASSERT_FALSE(Form().NoDocument()) << MessageTexts();
  messages_.clear();  // what the open said about maps is not the point here

  TypeInto(1, "Тема после правки");
  Form().cmdSave()->click();
  // The save succeeds here, so the one message is information rather than an error. The stored
  // topic checked below proves that the file was written as well.
  ASSERT_EQ(messages_.size(), 1U) << MessageTexts();
  EXPECT_EQ(messages_[0].kind, word::MessageKind::kInformation);
  EXPECT_EQ(messages_[0].caption, kTitle);
  EXPECT_EQ(messages_[0].text, row.conclusion);
  const auto stored = readback::CustomProperties(path);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->at("тема"), "Тема после правки") << "the message came instead of the save";

  // The next save of the same document says it no more.
  messages_.clear();
  // A fresh edit gives the second save something to write. Checking that 12 reached the file shows
  // that the silence is not a save that did nothing.
  TypeInto(9, "12");
  Form().cmdSave()->click();
  EXPECT_TRUE(messages_.empty()) << MessageTexts();
  EXPECT_EQ(readback::CustomProperties(path)->at("уч-ном"), "12");
}

// The rows differ in why no key is shown. The first body has no DOCPROPERTY field. The second has
// one, but it names directionName, which is not among the program's keys, so the sentence lists
// that name.
INSTANTIATE_TEST_SUITE_P(
    OpenSave, FieldsConclusionTest,
    ::testing::Values(
        FieldsConclusionCase{
            "NoFieldsAtAll", "<w:p><w:r><w:t>Титульный лист</w:t></w:r></w:p>", "",
            "Ни одно поле документа не показывает ключи программы: в документе нет полей "
            "DOCPROPERTY."},
        FieldsConclusionCase{
            "TemplatePropertiesOnly",
            "<w:p><w:fldSimple w:instr=\" DOCPROPERTY directionName \"><w:r><w:t>Информатика</w:t>"
            "</w:r></w:fldSimple></w:p>",
            engine::testing::TextProperty(2, "directionName", "Информатика"),
            "Ни одно поле документа не показывает ключи программы: шаблон использует свои "
            "свойства (directionName)."}),
    [](const ::testing::TestParamInfo<FieldsConclusionCase>& row) { return row.param.name; });

// ---- a cancelled dialog ----

TEST_F(OpenSaveTest, CancelledOpenKeepsTheDocumentAndWhatWasTyped) {
  OpenByTyping(document_);
  TypeInto(2, "сидоров алексей борисович");
  // A copy, not a reference: the checks after the dialog compare the live context with the values
  // from before it.
  const word::Paths paths = context_.Paths;

  // Escape goes to the dialog itself. Sent to the main window it would be one of the ways out and
  // close the form.
  WithFileDialog(Form().cmdDoc(),
                 [](QFileDialog& shown) { QTest::keyClick(&shown, Qt::Key_Escape); });

  EXPECT_TRUE(messages_.empty()) << MessageTexts();
  // Cancelling empties the two path boxes although the document stays attached. Empty boxes
  // therefore do not mean that no document is open; NoDocument and the context's paths tell that.
  EXPECT_EQ(Form().tPath()->text(), QString());
  EXPECT_EQ(Form().tFile()->text(), QString());
  EXPECT_EQ(Field(2), "сидоров алексей борисович");
  EXPECT_EQ(Field(1), kSampleFields.at(1));
  EXPECT_EQ(Field(0), kSampleCode);
  EXPECT_EQ(context_.Paths.OpenDir, paths.OpenDir);
  EXPECT_EQ(context_.Paths.CurrentFile, paths.CurrentFile);
  EXPECT_EQ(context_.Paths.CurrentFileTitle, paths.CurrentFileTitle);
  EXPECT_FALSE(Form().NoDocument());
  EXPECT_TRUE(fs::exists(LockOf(document_))) << "the document was released";
  EXPECT_EQ(ReadBytes(document_), ReadBytes(kSample));

  Form().cmdSave()->click();  // still the same document
  EXPECT_TRUE(messages_.empty()) << MessageTexts();
  const auto stored = readback::CustomProperties(document_);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->at("студ"), "Сидоров Алексей Борисович");
  EXPECT_EQ(stored->at("тема"), kSampleFields.at(1));
}

// With no document attached yet, cancelling must leave the form in its starting state, where Save
// neither writes nor shows a message.
TEST_F(OpenSaveTest, CancelledFirstOpenLeavesNothingToSave) {
  const std::string app_folder = context_.Paths.AppPath;
  std::string started_in;
  WithFileDialog(Form().cmdDoc(), [&](QFileDialog& shown) {
    // absolutePath() gives no trailing slash, while the context's folders have one, so it is added
    // before comparing.
    started_in = shown.directory().absolutePath().toStdString() + "/";
    shown.reject();
  });
  EXPECT_EQ(started_in, app_folder) << "the first Open starts in the program's folder";
  EXPECT_TRUE(Form().NoDocument());
  TypeInto(2, "сидоров алексей борисович");

  Form().cmdSave()->click();

  EXPECT_TRUE(messages_.empty()) << MessageTexts();
  EXPECT_EQ(Field(0), "");  // no document: storing computes nothing
  EXPECT_EQ(ReadBytes(document_), ReadBytes(kSample));
}

// ---- one document after another ----

TEST_F(OpenSaveTest, OpeningAnotherFileReleasesTheFirstUnsaved) {
  const fs::path second = root_ / "Шаблоны" / "Диплом КЕДР.dotx";
  fs::create_directories(second.parent_path());
  fs::copy_file(kSampleTemplate, second);
  OpenByTyping(document_);
  TypeInto(2, "сидоров алексей борисович");

  OpenByTyping(second);  // a template opened as itself, for editing

  EXPECT_TRUE(messages_.empty()) << MessageTexts();
  EXPECT_FALSE(fs::exists(LockOf(document_))) << "the first document was not released";
  // The typed name was not saved, and this test sets no question sink, so the open goes ahead
  // without keeping the edit.
  EXPECT_EQ(ReadBytes(document_), ReadBytes(kSample)) << "the first document was saved";
  EXPECT_TRUE(fs::exists(LockOf(second)));
  EXPECT_EQ(Form().tPath()->text().toStdString(), second.parent_path().string() + "/");
  // The second document's own value replaces the name typed for the first one. Its number 1
  // likewise gives 001 in the code below.
  EXPECT_EQ(Field(2), "Студент Имя Отчество");
  EXPECT_EQ(Field(8), "1ПО-50Д");
  EXPECT_EQ(Field(9), "1");
  EXPECT_EQ(Field(0), "КЕДР.092100.001ПЗ");

  TypeInto(1, "Новая тема");
  // Opened through the ordinary button, a template is saved in place like a document. The same
  // file chosen through cmdTemp is never written.
  Form().cmdSave()->click();
  EXPECT_TRUE(messages_.empty()) << MessageTexts();
  const auto stored = readback::CustomProperties(second);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->at("тема"), "Новая тема");
  EXPECT_EQ(ReadBytes(document_), ReadBytes(kSample));
}

// ---- a file that cannot be attached ----

enum class BadFile { kNotAPackage, kOldWordFormat, kLockedByAnotherProgram };

// Which unusable file to prepare and the number its message must show. The file itself is made in
// the test's switch, because it needs the scratch folder.
struct OpenFaultCase {
  const char* name;
  BadFile kind;
  int number;
  friend void PrintTo(const OpenFaultCase& row, std::ostream* out) { *out << row.name; }
};

class OpenFaultTest : public OpenSaveTest, public ::testing::WithParamInterface<OpenFaultCase> {};

// The previous document is released first; the fields keep its values, but Save has no
// document to write them into.
TEST_P(OpenFaultTest, MessageShownNothingAttachedFileUntouched) {
  const OpenFaultCase& row = GetParam();
  fs::path bad;
  std::string foreign_lock;
  switch (row.kind) {
    case BadFile::kNotAPackage:
      bad = folder_ / "заметки.docx";
      // The temporary stream is closed at the end of the statement, so the text is on disk before
      // the file is read or opened.
      std::ofstream(bad) << "Это просто текст, а не документ.\n";
      break;
    case BadFile::kOldWordFormat:
      bad = folder_ / "старый.doc";
      fs::copy_file(
          fs::path(TITLEPAGE_CORPUS_DIR) / "legacy-doc" / "poi__hpsf_TestSectionDictionary.doc",
          bad);
      break;
    case BadFile::kLockedByAnotherProgram:
      bad = folder_ / "чужой.docx";
      fs::copy_file(kSample, bad);
      // The lock is kept as a string so that its bytes can be compared afterwards. An empty string
      // marks the cases without a lock, where the failed open must not leave one either.
      foreign_lock = "Иван Иванов,ivan,other-host,20.05.2026 10:00,file:///home/ivan/.config;";
      std::ofstream(LockOf(bad), std::ios::binary) << foreign_lock;
      break;
  }
  const std::string bad_bytes = ReadBytes(bad);
  // A good document is opened first so that the test can see it released, and its values still
  // shown, when the next open fails.
  OpenByTyping(document_);
  ASSERT_TRUE(messages_.empty()) << MessageTexts();

  OpenByTyping(bad);

  ASSERT_EQ(messages_.size(), 1U) << MessageTexts();
  EXPECT_EQ(messages_[0].kind, word::MessageKind::kError);
  EXPECT_EQ(messages_[0].caption, kTitle);
  const std::string prefix =
      "Возникла ошибка при создании документа: " + std::to_string(row.number) + ".\r\n";
  EXPECT_TRUE(messages_[0].text.starts_with(prefix)) << messages_[0].text;
  EXPECT_TRUE(Form().NoDocument());
  // The boxes and CurrentFile already name the file that failed, although nothing is attached.
  // Only NoDocument shows the difference.
  EXPECT_EQ(Form().tFile()->text().toStdString(), bad.filename().string());
  EXPECT_EQ(context_.Paths.CurrentFile, bad.string());
  EXPECT_FALSE(fs::exists(LockOf(document_))) << "the previous document was not released";
  ExpectSampleFields();
  EXPECT_EQ(ReadBytes(bad), bad_bytes);
  if (foreign_lock.empty()) {
    EXPECT_FALSE(fs::exists(LockOf(bad))) << "a failed open left a lock file";
  } else {
    EXPECT_EQ(ReadBytes(LockOf(bad)), foreign_lock) << "the other program's lock was touched";
  }

  messages_.clear();
  Form().cmdSave()->click();
  // With no document attached Save does nothing and stays silent. Neither the earlier document nor
  // the bad file receives the values still shown in the fields.
  EXPECT_TRUE(messages_.empty()) << MessageTexts();
  EXPECT_EQ(ReadBytes(document_), ReadBytes(kSample));
  EXPECT_EQ(ReadBytes(bad), bad_bytes);
}

INSTANTIATE_TEST_SUITE_P(
    OpenSave, OpenFaultTest,
    ::testing::Values(OpenFaultCase{"NotAWordPackage", BadFile::kNotAPackage, 7003},
                      OpenFaultCase{"Word97Document", BadFile::kOldWordFormat, 7005},
                      OpenFaultCase{"LockedByAnotherProgram", BadFile::kLockedByAnotherProgram,
                                    7008}),
    [](const ::testing::TestParamInfo<OpenFaultCase>& row) { return row.param.name; });

// ---- every way out releases the document ----

enum class WayOut { kCloseButton, kEscape, kCloseBox };

// One way of leaving the form paired with the answer to give. The answer decides which half of the
// checks applies, and the way must make no difference to them.
struct WayOutCase {
  const char* name;
  WayOut way;
  shell::Answer answer;  // to «Сохранить изменения в документе …?»
  friend void PrintTo(const WayOutCase& row, std::ostream* out) { *out << row.name; }
};

class WayOutTest : public OpenSaveTest, public ::testing::WithParamInterface<WayOutCase> {};

// Edits are never lost without a word: every way out asks, «Нет» leaves unsaved, «Да» saves
// first, «Отмена» stays with the document and the edit.
TEST_P(WayOutTest, AsksAboutTheEditThenReleasesTheDocumentAndUnloadsOnce) {
  std::vector<std::string> questions;
  // Answers at once in place of a dialog, which would otherwise wait for a user. The text is
  // copied so that the number and wording of the questions can be checked at the end.
  controller_->SetQuestionSink([&](std::string_view caption, std::string_view text) {
    EXPECT_EQ(caption, kTitle);
    questions.emplace_back(text);
    return GetParam().answer;
  });
  OpenByTyping(document_);
  ASSERT_TRUE(fs::exists(LockOf(document_)));
  TypeInto(2, "сидоров алексей борисович");

  switch (GetParam().way) {
    case WayOut::kCloseButton:
      Form().cmdClose()->click();
      break;
    case WayOut::kEscape:
      ASSERT_NE(QApplication::focusWidget(), nullptr) << "no field has the keyboard";
      // Sent to the field that has the focus, as a real key press would be, so the form must react
      // even while a field is being edited.
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
      break;
    case WayOut::kCloseBox:
      // Goes through the window's close event, the same path as the close box. The form may refuse
      // it, which is what the «Отмена» rows expect.
      Form().close();
      break;
  }

  // Comparing the whole vector checks the wording and also that the question came once, not again
  // while the window was closing.
  EXPECT_EQ(questions,
            std::vector<std::string>{"Сохранить изменения в документе «Петров П.П. диплом.docx»?"});
  EXPECT_TRUE(messages_.empty()) << MessageTexts();
  EXPECT_TRUE(handed_over_.empty());
  // After «Отмена» nothing may have happened: no unload, no release, no write. The return keeps
  // the checks for a closed form from running.
  if (GetParam().answer == shell::Answer::kCancel) {
    EXPECT_EQ(unloads_, 0);
    EXPECT_TRUE(Form().isVisible());
    EXPECT_EQ(Field(2), "сидоров алексей борисович");
    EXPECT_TRUE(fs::exists(LockOf(document_))) << "the document was released";
    EXPECT_EQ(ReadBytes(document_), ReadBytes(kSample));
    return;
  }
  EXPECT_EQ(unloads_, 1);
  EXPECT_FALSE(Form().isVisible());
  EXPECT_FALSE(fs::exists(LockOf(document_))) << "the document is still held";
  if (GetParam().answer == shell::Answer::kNo) {
    EXPECT_EQ(ReadBytes(document_), ReadBytes(kSample)) << "closing saved the document";
  } else {
    const auto stored = readback::CustomProperties(document_);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->at("студ"), "Сидоров Алексей Борисович");
  }
}

INSTANTIATE_TEST_SUITE_P(
    OpenSave, WayOutTest,
    ::testing::Values(WayOutCase{"CloseButtonNo", WayOut::kCloseButton, shell::Answer::kNo},
                      WayOutCase{"EscapeNo", WayOut::kEscape, shell::Answer::kNo},
                      WayOutCase{"CloseBoxNo", WayOut::kCloseBox, shell::Answer::kNo},
                      WayOutCase{"CloseButtonYes", WayOut::kCloseButton, shell::Answer::kYes},
                      WayOutCase{"EscapeCancel", WayOut::kEscape, shell::Answer::kCancel},
                      WayOutCase{"CloseBoxCancel", WayOut::kCloseBox, shell::Answer::kCancel}),
    [](const ::testing::TestParamInfo<WayOutCase>& row) { return row.param.name; });

// Without an edit, or after a save, nothing is asked; a new «Открыть» after an edit asks, and
// «Отмена» keeps the document without showing the file dialog.
TEST_F(OpenSaveTest, OnlyAnEditNotYetSavedIsAskedAbout) {
  int asked = 0;
  // The callback holds this by reference, so assigning it later changes the answer to the next
  // question.
  shell::Answer answer = shell::Answer::kCancel;
  controller_->SetQuestionSink([&](std::string_view, std::string_view) {
    ++asked;
    return answer;
  });
  OpenByTyping(document_);
  TypeInto(2, "Петров Пётр Петрович");  // typed, but the same as read
  TypeInto(1, "Новая тема");
  // The sink answers «Отмена», so the click returns with the document still held. A dialog coming
  // up here would block the test.
  Form().cmdDoc()->click();  // no file dialog may come up: «Отмена» was answered
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(Field(1), "Новая тема");
  EXPECT_TRUE(fs::exists(LockOf(document_)));

  Form().cmdSave()->click();
  ASSERT_TRUE(messages_.empty()) << MessageTexts();
  // If a question did come, this answer would let the form close, and the unchanged count of one
  // is what shows that none was asked.
  answer = shell::Answer::kNo;
  Form().cmdClose()->click();
  EXPECT_EQ(asked, 1) << "saved edits are not asked about";
  EXPECT_EQ(unloads_, 1);
}

// ---- a new document from a template ----

TEST_F(OpenSaveTest, NewFromTemplateIsNotSavedHereAndIsHandedOverOnClose) {
  const fs::path templates = root_ / "Шаблоны";
  const fs::path template_file = templates / "Диплом КЕДР.dotx";
  fs::create_directories(templates);
  fs::copy_file(kSampleTemplate, template_file);

  QStringList filters;
  // The filters are read while the dialog is up, since it is gone once the path has been accepted.
  WithFileDialog(Form().cmdTemp(), [&](QFileDialog& shown) {
    filters = shown.nameFilters();
    TypePathAndEnter(shown, template_file);
  });

  ASSERT_EQ(filters.size(), 1) << "only templates are offered";
  EXPECT_TRUE(filters[0].startsWith(QStringLiteral("Файлы шаблонов Word (*.dot;*.dotx)")))
      << filters[0].toStdString();
  EXPECT_TRUE(messages_.empty()) << MessageTexts();
  EXPECT_TRUE(Form().TemplateMode());
  EXPECT_FALSE(Form().NoDocument());
  EXPECT_EQ(Field(2), "Студент Имя Отчество");
  EXPECT_EQ(Field(0), "КЕДР.092100.001ПЗ");
  TypeInto(1, "Учёт заявок в колледже");
  TypeInto(2, "сидоров алексей борисович");
  TypeInto(9, "3");

  Form().cmdSave()->click();

  EXPECT_TRUE(messages_.empty()) << MessageTexts();
  EXPECT_EQ(ReadBytes(template_file), ReadBytes(kSampleTemplate)) << "the template was written";
  // The folder holds the template alone, so this rules out a saved copy, a temporary file and a
  // lock file beside it.
  EXPECT_EQ(NamesIn(templates), std::set<std::string>{template_file.filename().string()})
      << "Save wrote a file in template mode";
  EXPECT_TRUE(handed_over_.empty());

  Form().cmdClose()->click();

  EXPECT_EQ(unloads_, 1);
  ASSERT_EQ(handed_over_.size(), 1U) << "the new document was not handed over";
  const fs::path handed = handed_over_[0];
  // The new document goes beside its template under a different name, so the template's bytes stay
  // as they were.
  EXPECT_EQ(handed.parent_path(), templates) << "handed over elsewhere than beside its template";
  EXPECT_NE(handed, template_file);
  EXPECT_EQ(handed.extension(), ".docx");
  EXPECT_EQ(ReadBytes(template_file), ReadBytes(kSampleTemplate));
  const auto stored = readback::CustomProperties(handed);
  ASSERT_TRUE(stored.has_value()) << "the handed-over file has no properties";
  EXPECT_EQ(stored->at("тема"), "Учёт заявок в колледже");
  EXPECT_EQ(stored->at("студ"), "Сидоров Алексей Борисович");
  EXPECT_EQ(stored->at("студ-ф"), "Сидоров");
  // Field 10 was not typed into and keeps the template's 21, while the 3 typed into field 9
  // becomes 003.
  EXPECT_EQ(stored->at("код"), "КЕДР.092100.003ПЗ");
  // The extension alone does not make a document: the package's content types must declare the
  // main part as a document and no longer as a template.
  const std::optional<std::string> types = readback::PackageEntry(handed, "[Content_Types].xml");
  ASSERT_TRUE(types.has_value());
  EXPECT_TRUE(Contains(*types, "wordprocessingml.document.main+xml")) << *types;
  EXPECT_FALSE(Contains(*types, "wordprocessingml.template.main+xml")) << *types;

  ASSERT_TRUE(readback::HaveProgram("soffice") && readback::HaveProgram("pdftotext"));
  const std::vector<std::string> pages = readback::RenderedPages(handed, root_ / "lo");
  ASSERT_FALSE(pages.empty()) << "LibreOffice could not render the handed-over document";
  for (std::string_view shown :
       {"УЧЁТ ЗАЯВОК В КОЛЛЕДЖЕ", "Сидоров Алексей Борисович", "КЕДР.092100.003ПЗ"}) {
    EXPECT_TRUE(Contains(pages[0], shown)) << shown << "\nnot on the title page:\n" << pages[0];
  }
}

// ---- a lock found at open: the question, and what follows the answer ----

enum class LockAnswer { kNotAsked, kYes, kNo };

// A lock file's content, the user's answer if a question is expected, and the outcome: whether the
// document opened and what message was shown.
struct LockRow {
  const char* name;
  // The lock file's line; "{host}" and "{pid}" stand for this computer and this process.
  std::string lock;
  LockAnswer answer;  // kNotAsked: no question may come
  bool opened;
  const char* message;  // a part of the one message shown, "" for none
};

void PrintTo(const LockRow& row, std::ostream* out) { *out << row.name; }

class LockAtOpenTest : public ::testing::TestWithParam<LockRow> {};

// Builds its own controller because the engine options must carry a callback for the lock
// question. The file is opened through OpenChosen directly, so no dialog or active window is
// needed.
TEST_P(LockAtOpenTest, OneQuestionOrOneMessageAndNothingRepeated) {
  const LockRow& row = GetParam();
  const test_support::ScratchFolder scratch("titlepage-lock");
  const fs::path root = scratch.path();
  const fs::path document = root / "Петров.docx";
  fs::copy_file(kSample, document);
  // Zeroed and passed one byte short, so the name is terminated even if gethostname cuts a long
  // one without adding the final zero.
  char host[256] = {};
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  std::string line = row.lock;
  // The host and process id are known only at run time, so the rows carry placeholders.
  // "titlepage:{pid}" becomes, for example, "titlepage:4711", and a row without a placeholder is
  // left as it is.
  for (const auto& [key, value] : {std::pair<std::string, std::string>{"{host}", host},
                                   {"{pid}", std::to_string(::getpid())}}) {
    if (const auto at = line.find(key); at != std::string::npos)
      line.replace(at, key.size(), value);
  }
  // Written before the open, so the engine finds the lock already there.
  std::ofstream(LockOf(document)) << line;

  shell::AppContext context;
  context.Paths.AppPath = root.string() + "/";
  context.Props = props::BuildPropertyTable([] { return 2026; });
  int questions = 0;
  // Links the two callbacks: the lock question stores whether the user declined, and the
  // controller asks for it afterwards. It is shared so that the second callback holds its own
  // reference to the flag.
  const auto declined = std::make_shared<bool>(false);
  engine::EngineOptions options;
  options.open_over_lock = [&](const engine::LockConflict&) {
    ++questions;
    *declined = row.answer != LockAnswer::kYes;
    return row.answer == LockAnswer::kYes;
  };
  std::vector<std::string> messages;
  {
    app::Controller controller(context,
                               std::make_shared<engine::EmbeddedProvider>(std::move(options)),
                               [&messages](word::MessageKind, std::string_view,
                                           std::string_view text) { messages.emplace_back(text); });
    // exchange reads the flag and clears it in one go, so a refusal is reported once and does not
    // silence a later failure that has another cause.
    controller.SetDeclinedQuestion([declined] { return std::exchange(*declined, false); });
    ui::Form1 form;
    controller.Attach(form);
    form.GetHooks().Unload = [] {};

    controller.OpenChosen(
        form,
        word::FileChoice{document.string(), document.filename().string(), root.string() + "/"},
        ui::OpenKind::kDocument);

    EXPECT_EQ(questions, row.answer == LockAnswer::kNotAsked ? 0 : 1);
    EXPECT_EQ(!form.NoDocument(), row.opened);
    // Empty means no message at all. The streamed messages.front() is evaluated only when the
    // check fails, that is, when there is a message to show.
    if (std::string_view(row.message).empty()) {
      EXPECT_TRUE(messages.empty()) << messages.front();
    } else {
      ASSERT_EQ(messages.size(), 1U);
      EXPECT_TRUE(Contains(messages.front(), row.message)) << messages.front();
    }
    // The form is declared after the controller and so destroyed first. It is disconnected while
    // both still exist.
    controller.Disconnect(form);
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(OpenSave, LockAtOpenTest, ::testing::Values(
    LockRow{"DecliningAStaleLockShowsNothingMore",
            "Анна Иванова,titlepage-no-such-user,{host},22.12.2026 09:15,file:///home/anna/lo;",
            LockAnswer::kNo, false, ""},
    LockRow{"AcceptingAStaleLockOpens",
            "Анна Иванова,titlepage-no-such-user,{host},22.12.2026 09:15,file:///home/anna/lo;",
            LockAnswer::kYes, true, ""},
    LockRow{"AnotherWindowOfOursIsNamedAsSuch",
            "Иван Петров,ivan,{host},01.02.2026 09:00,titlepage:{pid};",
            LockAnswer::kNotAsked, false, "уже открыт в другом окне titlepage"}),
    [](const ::testing::TestParamInfo<LockRow>& row) { return row.param.name; });
// clang-format on

// ---- a document that cannot be saved where it is ----

struct ReadOnlyRow {
  // A pair of permissions for the file and its folder, and the reason the notice must give. The
  // two are separate because a writable file in a folder that takes no new file cannot be saved
  // either.
  const char* name;
  fs::perms file_mode;
  fs::perms folder_mode;
  bool needs_non_root;  // root writes into any folder
  const char* notice;   // a part of the notice at open, "" for none
};

void PrintTo(const ReadOnlyRow& row, std::ostream* out) { *out << row.name; }

class ReadOnlyAtOpenTest : public ::testing::TestWithParam<ReadOnlyRow> {};

TEST_P(ReadOnlyAtOpenTest, TheOpenSaysThatItCannotBeSavedAndWhy) {
  const ReadOnlyRow& row = GetParam();
  // The effective user id counts, since that is what the kernel checks. Root passes permission
  // checks on folders, so the expected notice would not come.
  if (row.needs_non_root && ::geteuid() == 0) GTEST_SKIP() << "root writes into any folder";
  const test_support::ScratchFolder scratch("titlepage-readonly");
  const fs::path root = scratch.path();
  const fs::path folder = root / "Дипломы";
  fs::create_directories(folder);
  const fs::path document = folder / "Петров.docx";
  fs::copy_file(kSample, document);
  // Permissions are set last: the copy above needs a folder that still accepts new files.
  fs::permissions(document, row.file_mode);
  fs::permissions(folder, row.folder_mode);

  shell::AppContext context;
  context.Paths.AppPath = root.string() + "/";
  context.Props = props::BuildPropertyTable([] { return 2026; });
  std::vector<Message> messages;
  {
    app::Controller controller(
        context, std::make_shared<engine::EmbeddedProvider>(engine::EngineOptions{}),
        [&messages](word::MessageKind kind, std::string_view caption, std::string_view text) {
          messages.push_back({kind, std::string(caption), std::string(text)});
        });
    ui::Form1 form;
    controller.Attach(form);
    form.GetHooks().Unload = [] {};

    controller.OpenChosen(form, word::FileChoice{document.string(), document.filename().string(),
                                                 folder.string() + "/"});

    EXPECT_FALSE(form.NoDocument()) << "the document opens all the same";
    if (std::string_view(row.notice).empty()) {
      EXPECT_TRUE(messages.empty()) << messages.front().text;
    } else {
      // The document opens, so the notice is information and comes exactly once. It is checked in
      // two parts: the sentence naming the file, and the reason that differs from row to row.
      ASSERT_EQ(messages.size(), 1U);
      EXPECT_EQ(messages.front().kind, word::MessageKind::kInformation);
      EXPECT_TRUE(Contains(messages.front().text, "«Петров.docx» открыт только для чтения"))
          << messages.front().text;
      EXPECT_TRUE(Contains(messages.front().text, row.notice)) << messages.front().text;
    }
    controller.Disconnect(form);
  }
}

// Octal 0600: the owner may write the file itself, so in the closed-folder row the folder alone is
// the obstacle.
constexpr fs::perms kReadWrite = fs::perms::owner_read | fs::perms::owner_write;
// Octal 0444, which the notice spells out as r--r--r--. Changing these bits means changing the
// text expected in the row below.
constexpr fs::perms kReadOnly =
    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
constexpr fs::perms kFolderOpen = fs::perms::owner_all;
// Octal 0500: without the write bit no entry can be created in the folder, while the execute bit
// is still needed to reach the document inside and open it.
constexpr fs::perms kFolderClosed = fs::perms::owner_read | fs::perms::owner_exec;

// The first row is the control: with both permissions in order the same open must stay silent, so
// the notices in the other two come from the permissions.
INSTANTIATE_TEST_SUITE_P(
    OpenSave, ReadOnlyAtOpenTest,
    ::testing::Values(ReadOnlyRow{"AWritableDocumentOpensWithoutAWord", kReadWrite, kFolderOpen,
                                  false, ""},
                      ReadOnlyRow{"AWriteProtectedFile", kReadOnly, kFolderOpen, false,
                                  "файл защищён от записи (права r--r--r--)"},
                      ReadOnlyRow{"AFolderThatTakesNoNewFile", kReadWrite, kFolderClosed, true,
                                  "не даёт создать в ней файл"}),
    [](const ::testing::TestParamInfo<ReadOnlyRow>& row) { return row.param.name; });

}  // namespace
