// The main window's handlers: the key filters, the limits against typing and pasting, the
// change rules, select-all on focus, the guillemet buttons, the buttons' hooks and access
// keys, Esc and every other way to close.

#include "ui/Form1/Form1.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFocusEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QtTest/QTest>

#include "KeyInput.h"
#include "QtTestEnvironment.h"

namespace {

using testing_qt::PressAccessKey;
using testing_qt::Type;

// Each test gets its own window on screen, with hooks that only append a line to calls, so a test
// can check both which hooks ran and in what order. ConfirmLeave and OpenDropped are not set here;
// the tests that need an answer from them install their own.
class Form1Test : public ::testing::Test {
 protected:
  // The hooks go in before the window is shown. A fatal assertion in SetUp makes gtest skip the
  // test body, so no test runs against a window that never became active; without activation
  // setFocus would give no widget the focus and the focus tests would fail for the wrong reason.
  void SetUp() override {
    ui::Form1::Hooks& hooks = form.GetHooks();
    // One hook serves both opening buttons and the kind tells them apart, so the mode goes into
    // the recorded text.
    hooks.OpenDocumentOrTemplate = [this](ui::Form1&, ui::OpenKind kind) {
      calls.push_back(kind == ui::OpenKind::kTemplate ? "open (template mode)"
                                                      : "open (document mode)");
    };
    hooks.SpellCheck = [this](ui::Form1&, int index) {
      calls.push_back("spell check " + std::to_string(index));
    };
    hooks.StoreProps = [this](ui::Form1&) { calls.push_back("store"); };
    hooks.Disconnect = [this](ui::Form1&) { calls.push_back("disconnect"); };
    hooks.Unload = [this] { calls.push_back("unload"); };
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  }

  // The cast is unchecked and holds for the single-line fields only. Index 1 is a QPlainTextEdit
  // and must be reached through Topic().
  QLineEdit* Line(int index) { return static_cast<QLineEdit*>(form.tText(index)); }
  QPlainTextEdit* Topic() { return static_cast<QPlainTextEdit*>(form.tText(1)); }
  // UTF-8, so that the result compares directly with the Cyrillic literals in the tables.
  std::string Field(int index) { return form.FieldText(index).toStdString(); }

  // Gives the field the focus as Tab does.
  void TabInto(QWidget* widget) { widget->setFocus(Qt::TabFocusReason); }

  ui::Form1 form;
  std::vector<std::string> calls;
};

// ---- key filters ----

struct KeyCase {
  // One key press: the field's text and caret before it, the key event, and the text expected
  // after it. Key code and text are separate columns because the event carries both: Ctrl+V, for
  // example, is Key_V with the text "\x16".
  const char* name;
  int field;
  const char* before;
  int caret;  // -1: at the end
  Qt::Key key;
  const char* text;
  Qt::KeyboardModifiers modifiers;
  const char* after;
  friend void PrintTo(const KeyCase& row, std::ostream* out) { *out << row.name; }
};

// WithParamInterface rather than TestWithParam: Form1Test already derives from testing::Test, and
// TestWithParam would bring in a second copy of that base.
class KeyFilterTest : public Form1Test, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyFilterTest, TypedKeyIsTakenOrDiscarded) {
  const KeyCase& row = GetParam();
  // A known digit for the two Ctrl+V rows: the empty number becomes "7" and "ИС-" becomes "ИС-7".
  QApplication::clipboard()->setText(QStringLiteral("7"));
  // SetFieldText passes no key filter, so a row can start from any text.
  form.SetFieldText(row.field, QString::fromUtf8(row.before));
  QLineEdit* line = Line(row.field);
  TabInto(line);
  // Taking the focus has selected the whole text. Left selected, it would be replaced by the typed
  // key: "ИС" and "А" would give "А" instead of "ИСА".
  line->deselect();
  // The caret is set after the focus and the deselection, which may both move it. With "12" and
  // caret 0, Delete removes the "1" and leaves "2".
  line->setCursorPosition(row.caret < 0 ? static_cast<int>(line->text().size()) : row.caret);

  // sendKeyEvent takes the text from the row instead of deriving it from the key, which the
  // Cyrillic and Arabic-Indic rows and the control characters need. Click sends the press and the
  // release.
  QTest::sendKeyEvent(QTest::Click, line, row.key, QString::fromUtf8(row.text), row.modifiers);

  EXPECT_EQ(Field(row.field), row.after);
  // The streamed part is evaluated only when the expectation fails, that is when calls has a first
  // element, so front() is not reached on an empty vector.
  EXPECT_TRUE(calls.empty()) << calls.front();  // Enter presses no button either
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Form1, KeyFilterTest, ::testing::Values(
    KeyCase{"DigitIntoNumber", 9, "", -1, Qt::Key_5, "5", Qt::NoModifier, "5"},
    KeyCase{"LatinLetterRefusedByNumber", 9, "1", -1, Qt::Key_A, "a", Qt::NoModifier, "1"},
    KeyCase{"CyrillicLetterRefusedByEntryYear", 10, "", -1, static_cast<Qt::Key>(0x0414), "д", Qt::NoModifier, ""},
    KeyCase{"SpaceRefusedByIssueYear", 11, "2", -1, Qt::Key_Space, " ", Qt::NoModifier, "2"},
    KeyCase{"MinusRefusedByNumber", 9, "", -1, Qt::Key_Minus, "-", Qt::NoModifier, ""},
    KeyCase{"EnterRefusedByIssueYear", 11, "2", -1, Qt::Key_Return, "\r", Qt::NoModifier, "2"},
    KeyCase{"ArabicIndicDigitRefusedByNumber", 9, "", -1, static_cast<Qt::Key>(0x0663), "٣", Qt::NoModifier, ""},
    KeyCase{"BackspaceWorksInIssueYear", 11, "24", -1, Qt::Key_Backspace, "\b", Qt::NoModifier, "2"},
    KeyCase{"DeleteWorksInNumber", 9, "12", 0, Qt::Key_Delete, "\x7f", Qt::NoModifier, "2"},
    KeyCase{"ThirdDigitRefusedByTheLimit", 10, "12", -1, Qt::Key_3, "3", Qt::NoModifier, "12"},
    KeyCase{"CtrlVPastesTheDigitIntoNumber", 9, "", -1, Qt::Key_V, "\x16", Qt::ControlModifier, "7"},
    KeyCase{"SpaceRefusedByGroup", 8, "ИС", -1, Qt::Key_Space, " ", Qt::NoModifier, "ИС"},
    KeyCase{"CyrillicLetterIntoGroup", 8, "ИС", -1, static_cast<Qt::Key>(0x0410), "А", Qt::NoModifier, "ИСА"},
    KeyCase{"MinusIntoGroup", 8, "ИС", -1, Qt::Key_Minus, "-", Qt::NoModifier, "ИС-"},
    KeyCase{"DigitIntoGroup", 8, "ИС-", -1, Qt::Key_4, "4", Qt::NoModifier, "ИС-4"},
    KeyCase{"CtrlVPastesIntoGroup", 8, "ИС-", -1, Qt::Key_V, "\x16", Qt::ControlModifier, "ИС-7"},
    KeyCase{"NonBreakingSpaceIntoGroup", 8, "ИС", -1, Qt::Key_nobreakspace, "\u00a0", Qt::NoModifier, "ИС\u00a0"},
    KeyCase{"UnansweredAccessKeyTypesNothing", 8, "ИС", -1, static_cast<Qt::Key>(0x0416), "ж", Qt::AltModifier, "ИС"},
    KeyCase{"SpaceIntoStudent", 2, "Иванов", -1, Qt::Key_Space, " ", Qt::NoModifier, "Иванов "},
    KeyCase{"DigitIntoStudent", 2, "", -1, Qt::Key_1, "1", Qt::NoModifier, "1"},
    KeyCase{"TypingIntoTheCodeChangesNothing", 0, "КЕДР", -1, Qt::Key_5, "5", Qt::NoModifier, "КЕДР"}),
    [](const ::testing::TestParamInfo<KeyCase>& row) { return row.param.name; });
// clang-format on

// ---- pasting and editing keys in the fields that take digits only ----

struct KeyPasteCase {
  // A paste by key into an empty field, so after is exactly what the paste let in: "a1b" leaves
  // "1", and "2\b\t4" leaves "24".
  const char* name;
  int field;
  const char* clipboard;
  Qt::Key key;
  Qt::KeyboardModifiers modifiers;
  const char* after;
  friend void PrintTo(const KeyPasteCase& row, std::ostream* out) { *out << row.name; }
};

class KeyPasteTest : public Form1Test, public ::testing::WithParamInterface<KeyPasteCase> {};

// A paste by key into a digits-only field takes what typing those characters would take.
TEST_P(KeyPasteTest, KeyPasteTakesWhatTypingWould) {
  const KeyPasteCase& row = GetParam();
  QApplication::clipboard()->setText(QString::fromUtf8(row.clipboard));
  QLineEdit* line = Line(row.field);
  TabInto(line);

  // The paste arrives as a key event and so meets the key filter. PasteTest calls paste()
  // directly, and there "a1" goes into the same field whole.
  QTest::keyClick(line, row.key, row.modifiers);

  EXPECT_EQ(Field(row.field), row.after);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Form1, KeyPasteTest, ::testing::Values(
    KeyPasteCase{"CtrlVIntoNumberTakesTheDigits", 9, "12", Qt::Key_V, Qt::ControlModifier, "12"},
    KeyPasteCase{"ShiftInsertLeavesTheLettersOut", 9, "a1b", Qt::Key_Insert, Qt::ShiftModifier, "1"},
    KeyPasteCase{"CtrlVIntoEntryYearIsCutAtTheLimit", 10, "2024", Qt::Key_V, Qt::ControlModifier, "20"},
    KeyPasteCase{"LettersOnlyIntoIssueYearTakeNothing", 11, "абв", Qt::Key_Insert, Qt::ShiftModifier, ""},
    KeyPasteCase{"ControlCharactersAreNotPasted", 11, "2\b\t4", Qt::Key_V, Qt::ControlModifier, "24"},
    KeyPasteCase{"TheGroupTakesAKeyPasteUnfiltered", 8, "ИС 41", Qt::Key_V, Qt::ControlModifier, "ИС 41"}),
    [](const ::testing::TestParamInfo<KeyPasteCase>& row) { return row.param.name; });
// clang-format on

struct EditingKeyCase {
  // One Ctrl combination and the three things it may touch. Each row states all three, so a key
  // that does its own work but also changes the clipboard or the selection still fails.
  const char* name;
  int field;
  Qt::Key key;
  // What the field shows after the key: its text, its selection, the clipboard.
  const char* text;
  const char* selected;
  const char* clipboard;
  friend void PrintTo(const EditingKeyCase& row, std::ostream* out) { *out << row.name; }
};

class EditingKeyTest : public Form1Test, public ::testing::WithParamInterface<EditingKeyCase> {};

// The field holds "12" (typed "1", then "2"), the caret at its end, nothing selected.
TEST_P(EditingKeyTest, EditingKeysWorkInDigitsOnlyFields) {
  const EditingKeyCase& row = GetParam();
  // A marker that is none of the field's texts: if Ctrl+C with nothing selected overwrote the
  // clipboard, the last comparison would show it.
  QApplication::clipboard()->setText(QStringLiteral("старое"));
  QLineEdit* line = Line(row.field);
  TabInto(line);
  // Typed rather than set by the program, because QLineEdit drops its undo history when its text
  // is set, and Ctrl+Z would then have nothing to take back. One Ctrl+Z is expected to undo both
  // digits.
  Type(line, QStringLiteral("12"));
  line->deselect();

  QTest::keyClick(line, row.key, Qt::ControlModifier);

  EXPECT_EQ(Field(row.field), row.text);
  EXPECT_EQ(line->selectedText().toStdString(), row.selected);
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), row.clipboard);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Form1, EditingKeyTest, ::testing::Values(
    EditingKeyCase{"CtrlASelectsTheNumber", 9, Qt::Key_A, "12", "12", "старое"},
    EditingKeyCase{"CtrlZUndoesTheTyping", 10, Qt::Key_Z, "", "", "старое"},
    EditingKeyCase{"CtrlCCopiesNothingWithoutASelection", 11, Qt::Key_C, "12", "", "старое"}),
    [](const ::testing::TestParamInfo<EditingKeyCase>& row) { return row.param.name; });
// clang-format on

TEST_F(Form1Test, CtrlACThenCtrlVCopiesOneDigitsFieldIntoAnother) {
  // The leading zero shows that the characters are carried over as they are, not as a number.
  form.SetFieldText(9, QStringLiteral("07"));
  TabInto(Line(9));
  QTest::keyClick(Line(9), Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(Line(9), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "07");
  TabInto(Line(10));
  QTest::keyClick(Line(10), Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(Field(10), "07");
}

// ---- limits against pasting, and the program's own texts ----

struct PasteCase {
  // before and after are std::string, not const char*, because some rows build them with Repeat; a
  // pointer into such a temporary would dangle by the time the test runs.
  const char* name;
  int field;
  std::string before;
  bool select_all;
  const char* clipboard;
  std::string after;
  friend void PrintTo(const PasteCase& row, std::ostream* out) { *out << row.name; }
};

class PasteTest : public Form1Test, public ::testing::WithParamInterface<PasteCase> {};

// Paste as the context menu's "Paste" does it: no key filter, the limit still binds.
TEST_P(PasteTest, PastedTextIsCutAtTheLimit) {
  const PasteCase& row = GetParam();
  form.SetFieldText(row.field, QString::fromStdString(row.before));
  QLineEdit* line = Line(row.field);
  TabInto(line);
  // The focus has selected everything. Rows with select_all keep that selection, so the paste
  // replaces a full field: 100 letters give way to "Петров П.". The other rows drop it, and the
  // paste goes in at the end.
  if (!row.select_all) line->deselect();
  QApplication::clipboard()->setText(QString::fromUtf8(row.clipboard));

  line->paste();

  EXPECT_EQ(Field(row.field), row.after);
}

// times counts pieces, not bytes: Repeat("я", 98) is 98 characters for the field but 196 bytes of
// UTF-8. Zero times gives an empty string.
std::string Repeat(const char* piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

// The limits seen here are 100 characters for names, 2 for the number and 10 for the group. From
// 98 letters "абв" adds only "аб"; "ИСП-2024-01" has 11 characters and loses the last. In the long
// name the hundredth character is the space after "кафедры", so the expected text ends in a space.
INSTANTIATE_TEST_SUITE_P(
    Form1, PasteTest,
    ::testing::Values(
        PasteCase{"NameFieldTakesWhatFits", 2, Repeat("я", 98), false, "абв",
                  Repeat("я", 98) + "аб"},
        PasteCase{"FullNameFieldTakesNothing", 3, Repeat("ж", 100), false, "а", Repeat("ж", 100)},
        PasteCase{"PasteOverTheSelectionReplacesIt", 4, Repeat("ж", 100), true, "Петров П.",
                  "Петров П."},
        PasteCase{"NumberTakesTwoOfThree", 9, "", false, "123", "12"},
        PasteCase{"PasteIsNotFilteredInTheNumber", 9, "", false, "a1", "a1"},
        PasteCase{"PasteIsNotFilteredInTheGroup", 8, "", false, "ИС 41", "ИС 41"},
        PasteCase{"GroupTakesTen", 8, "", false, "ИСП-2024-01", "ИСП-2024-0"},
        PasteCase{"LongNameIsCutAtOneHundred", 5, "", false,
                  "Сидорова Анна Петровна, консультант по разделу экономики и организации "
                  "производства, доцент кафедры управления",
                  "Сидорова Анна Петровна, консультант по разделу экономики и организации "
                  "производства, доцент кафедры "}),
    [](const ::testing::TestParamInfo<PasteCase>& row) { return row.param.name; });

TEST_F(Form1Test, ProgramTextLongerThanTheLimitStaysWholeUntilTheUserShortensIt) {
  // Three characters in a field that lets the user type two: the limit binds typing and pasting,
  // not SetFieldText. The code takes all three, giving "0" followed by "123".
  form.SetFieldText(9, QStringLiteral("123"));
  EXPECT_EQ(Field(9), "123");
  EXPECT_EQ(Field(0), "КЕДР.0900.0123ПЗ");
  const std::string long_name = Repeat("ф", 120);
  form.SetFieldText(2, QString::fromStdString(long_name));
  EXPECT_EQ(Field(2), long_name);

  QLineEdit* number = Line(9);
  TabInto(number);
  // Focus has selected the text, and a key would replace the selection and so shorten it. The
  // caret must stand at the end with nothing selected for the 4 to be a true addition.
  number->deselect();
  number->end(false);
  QTest::keyClick(number, Qt::Key_4);  // still too long: refused
  EXPECT_EQ(Field(9), "123");
  QTest::keyClick(number, Qt::Key_Backspace);
  QTest::keyClick(number, Qt::Key_4);  // fits the limit again: refused
  EXPECT_EQ(Field(9), "12");
  // Shows that the field is usable again once it is short enough: Home and Delete turn "12" into
  // "2", and the 7 goes in at the caret in front of it, giving "72".
  QTest::keyClick(number, Qt::Key_Home);
  QTest::keyClick(number, Qt::Key_Delete);
  QTest::keyClick(number, Qt::Key_7);
  EXPECT_EQ(Field(9), "72");
}

TEST_F(Form1Test, ProgramTextIsNotFiltered) {
  // The same space typed into the group is refused by the key filter, as is a letter typed into
  // the issue year. Texts coming from the program are shown as they are.
  form.SetFieldText(8, QStringLiteral("ИС 41"));
  form.SetFieldText(11, QStringLiteral("2x"));
  EXPECT_EQ(Field(8), "ИС 41");
  EXPECT_EQ(Field(11), "2x");
}

// ---- change rules ----

TEST_F(Form1Test, SpellCheckButtonFollowsTheTrimmedTopic) {
  // The steps build on one another and their order matters: three spaces, then "т" after them,
  // then Backspace back to three spaces, then a tab after those.
  struct Step {
    const char* typed;
    bool enabled;
  };
  const Step steps[] = {{"   ", false}, {"т", true}, {"\b", false}, {"\t", true}};
  // The topic is empty here, yet the button is enabled: the rule runs on a change of the topic,
  // and none has happened so far.
  EXPECT_TRUE(form.cmdOrfo(1)->isEnabled());  // at start, before any change
  TabInto(Topic());
  for (const Step& step : steps) {
    // Converted to std::string because == on two const char* would compare addresses, not
    // characters.
    if (std::string(step.typed) == "\b") {
      QTest::keyClick(Topic(), Qt::Key_Backspace);
    } else if (std::string(step.typed) == "\t") {
      Topic()->insertPlainText(QStringLiteral("\t"));  // a tab is not a space: not trimmed
    } else {
      Type(Topic(), QString::fromUtf8(step.typed));
    }
    EXPECT_EQ(form.cmdOrfo(1)->isEnabled(), step.enabled) << "after " << step.typed;
  }
  // A change made by the program runs the same rule as typing does.
  form.SetFieldText(1, QStringLiteral("  "));
  EXPECT_FALSE(form.cmdOrfo(1)->isEnabled());
}

TEST_F(Form1Test, CodeFollowsEveryKeystrokeInNumberAndEntryYearButNotIssueYear) {
  TabInto(Line(10));
  Type(Line(10), QStringLiteral("1"));
  // The entry year sits between "09" and "00" and is padded to two digits, so "1" gives "090100".
  // With the number still empty, only its leading "0" stands before "ПЗ".
  EXPECT_EQ(Field(0), "КЕДР.090100.0ПЗ");
  Type(Line(10), QStringLiteral("2"));
  EXPECT_EQ(Field(0), "КЕДР.091200.0ПЗ");
  TabInto(Line(9));
  Type(Line(9), QStringLiteral("1"));
  // The number is padded to two digits as well and follows a fixed "0": "1" becomes "001".
  EXPECT_EQ(Field(0), "КЕДР.091200.001ПЗ");
  TabInto(Line(11));
  Type(Line(11), QStringLiteral("25"));
  // The issue year is not part of the code, so typing into it leaves the code as it was.
  EXPECT_EQ(Field(0), "КЕДР.091200.001ПЗ");
  TabInto(Line(9));
  // Emptying the number recomputes the code too; it goes back to the lone "0", not to "000".
  QTest::keyClick(Line(9), Qt::Key_Backspace);
  EXPECT_EQ(Field(0), "КЕДР.091200.0ПЗ");
}

TEST_F(Form1Test, LoadedValuesRecomputeTheCodeThroughTheWindowMethods) {
  // The getters return the padded forms that go into the code: "0" reads as "00", while "01"
  // already has two characters and stays as it is.
  form.SetFieldText(10, QStringLiteral("0"));
  form.SetFieldText(9, QStringLiteral("01"));
  EXPECT_EQ(form.GetUYear(), QStringLiteral("00"));
  EXPECT_EQ(form.GetNomr(), QStringLiteral("01"));
  EXPECT_EQ(Field(0), "КЕДР.090000.001ПЗ");
  form.SetFieldText(9, QStringLiteral("Б"));
  EXPECT_EQ(Field(0), "КЕДР.090000.0БПЗ");  // a letter goes in unchanged
}

TEST_F(Form1Test, TopicKeepsItsLinesAsCrLf) {
  // Mixed line ends go in and CR LF comes out for both. The no-break spaces must survive as well;
  // Qt's own toPlainText would turn them into ordinary spaces.
  form.SetFieldText(1, QStringLiteral("Разработка\r\nсистемы\nучёта\u00a0№\u00a05"));
  EXPECT_EQ(Field(1), "Разработка\r\nсистемы\r\nучёта\u00a0№\u00a05");

  // Starts the second half from an empty topic, so the expected text holds only what is typed
  // below.
  form.SetFieldText(1, QString());
  TabInto(Topic());
  Type(Topic(), QStringLiteral("а"));
  QTest::keyClick(Topic(), Qt::Key_Return);  // Enter starts a new line of the topic
  Type(Topic(), QStringLiteral("б"));
  EXPECT_EQ(Field(1), "а\r\nб");
  EXPECT_TRUE(calls.empty());
}

// ---- select all on focus ----

struct FocusCase {
  // A widget by its object name, the reason its focus event carries, and whether that reason
  // selects the text.
  const char* name;
  const char* widget;
  Qt::FocusReason reason;
  bool whole_text_selected;
  friend void PrintTo(const FocusCase& row, std::ostream* out) { *out << row.name; }
};

class SelectOnFocusTest : public Form1Test, public ::testing::WithParamInterface<FocusCase> {};

TEST_P(SelectOnFocusTest, FocusSelectsTheWholeText) {
  const FocusCase& row = GetParam();
  for (int index : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0}) {  // the code last: 9 and 10 set it
    form.SetFieldText(index, QStringLiteral("Иванов"));
  }
  // The file box is filled separately, since it is not one of the numbered fields; its row expects
  // the same "Иванов".
  form.SetPathAndFile(QStringLiteral("/home/u/"), QStringLiteral("Иванов"));
  // Parks the focus on a button first: setFocus on a widget that already has the focus sends no
  // focus event, and the rule under test would not run.
  form.cmdSave()->setFocus();
  auto* widget = form.findChild<QWidget*>(QString::fromUtf8(row.widget));
  ASSERT_NE(widget, nullptr);

  widget->setFocus(row.reason);

  QString selected;
  // The two editor classes have no common way to read a selection, so each is asked in its own
  // way. For a widget of neither class selected would stay empty.
  if (auto* line = qobject_cast<QLineEdit*>(widget)) selected = line->selectedText();
  if (auto* text = qobject_cast<QPlainTextEdit*>(widget))
    selected = text->textCursor().selectedText();
  // Compares two truth values: a row with false only says that the whole text is not selected.
  EXPECT_EQ(selected == QStringLiteral("Иванов"), row.whole_text_selected);
}

// Tab, Backtab and focus set by the program select. Coming back from a popup or another window
// does not, so the user finds the caret and selection as they were left.
INSTANTIATE_TEST_SUITE_P(
    Form1, SelectOnFocusTest,
    ::testing::Values(FocusCase{"TabIntoStudent", "tText(2)", Qt::TabFocusReason, true},
                      FocusCase{"BacktabIntoGroup", "tText(8)", Qt::BacktabFocusReason, true},
                      FocusCase{"ProgramFocusOnNumber", "tText(9)", Qt::OtherFocusReason, true},
                      FocusCase{"TabIntoTopic", "tText(1)", Qt::TabFocusReason, true},
                      FocusCase{"TabIntoReadOnlyCode", "tText(0)", Qt::TabFocusReason, true},
                      FocusCase{"ProgramFocusOnFile", "tFile", Qt::OtherFocusReason, true},
                      FocusCase{"BackFromAContextMenu", "tText(3)", Qt::PopupFocusReason, false},
                      FocusCase{"BackFromAnotherWindow", "tText(4)", Qt::ActiveWindowFocusReason,
                                false}),
    [](const ::testing::TestParamInfo<FocusCase>& row) { return row.param.name; });

// Back from the spell check the topic takes the focus with its text selected, also when the
// focus comes back as the window's activation or the topic had it all along.
TEST_F(Form1Test, FocusFieldSelectsTheWholeTextHoweverTheFocusArrives) {
  form.SetFieldText(1, QStringLiteral("Тема проекта"));
  // Sent to the viewport, because in a scroll area that is the widget that receives mouse events.
  // The click leaves the topic focused with a bare caret, which the two assertions confirm.
  QTest::mouseClick(Topic()->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(3, 8));
  ASSERT_EQ(QApplication::focusWidget(), Topic());
  ASSERT_FALSE(Topic()->textCursor().hasSelection());
  // The topic already has the focus, so no focus event comes to do the selecting; FocusField has
  // to select the text itself.
  form.FocusField(1);
  EXPECT_EQ(QApplication::focusWidget(), Topic());
  EXPECT_EQ(Topic()->textCursor().selectedText(), QStringLiteral("Тема проекта"));

  form.cmdSave()->setFocus();
  QFocusEvent activation(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
  form.FocusField(1);
  // The activation arrives after FocusField has run. By the usual rule that reason selects
  // nothing, so the check is that the selection is still complete afterwards.
  QApplication::sendEvent(Topic(), &activation);
  EXPECT_EQ(Topic()->textCursor().selectedText(), QStringLiteral("Тема проекта"));
}

TEST_F(Form1Test, MouseClickStillPlacesTheCaret) {
  form.SetFieldText(2, QStringLiteral("Иванов Иван"));
  form.SetFieldText(1, QStringLiteral("Тема проекта"));
  // The focus must start elsewhere, so that the click is what brings it in. If that selected the
  // text as Tab does, the click would no longer place a caret.
  form.cmdSave()->setFocus();

  // Five pixels from the left edge falls at the start of the text, hence caret position 0.
  QTest::mouseClick(Line(2), Qt::LeftButton, Qt::NoModifier, QPoint(5, Line(2)->height() / 2));
  EXPECT_EQ(QApplication::focusWidget(), Line(2));
  EXPECT_FALSE(Line(2)->hasSelectedText());
  EXPECT_EQ(Line(2)->cursorPosition(), 0);

  QTest::mouseClick(Topic()->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(3, 8));
  EXPECT_EQ(QApplication::focusWidget(), Topic());
  EXPECT_FALSE(Topic()->textCursor().hasSelection());
  EXPECT_EQ(Topic()->textCursor().position(), 0);
}

TEST_F(Form1Test, CodeFieldTakesTheFocusAndItsTextCanBeCopied) {
  form.SetFieldText(10, QStringLiteral("21"));
  form.SetFieldText(9, QStringLiteral("7"));
  TabInto(Line(11));
  // Also fixes the tab order: the code comes right after the issue year.
  QTest::keyClick(Line(11), Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), Line(0));
  // Emptied so that text left by an earlier test cannot make the comparison pass.
  QApplication::clipboard()->clear();

  // No Ctrl+A first: entering with Tab has already selected the code, and a read-only line edit
  // still copies.
  QTest::keyClick(Line(0), Qt::Key_C, Qt::ControlModifier);

  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "КЕДР.092100.007ПЗ");
}

// ---- guillemets ----

struct GuillemetCase {
  // anchor and caret count characters, not bytes: "Система " is 8 characters, so 8 is the place
  // just before the next word.
  const char* name;
  const char* topic;
  int anchor;  // selection from anchor to caret; equal: no selection
  int caret;
  const char* button;
  const char* after;
  friend void PrintTo(const GuillemetCase& row, std::ostream* out) { *out << row.name; }
};

class GuillemetTest : public Form1Test, public ::testing::WithParamInterface<GuillemetCase> {};

TEST_P(GuillemetTest, ButtonInsertsAtTheCaretOrOverTheSelectionAndKeepsTheFocus) {
  const GuillemetCase& row = GetParam();
  form.SetFieldText(1, QString::fromUtf8(row.topic));
  TabInto(Topic());
  // textCursor() returns a copy. Moving it changes nothing in the editor until setTextCursor hands
  // it back. KeepAnchor turns the second move into a selection, which runs backwards when caret is
  // less than anchor.
  QTextCursor cursor = Topic()->textCursor();
  cursor.setPosition(row.anchor);
  cursor.setPosition(row.caret, QTextCursor::KeepAnchor);
  Topic()->setTextCursor(cursor);
  auto* button = form.findChild<QPushButton*>(QString::fromUtf8(row.button));
  ASSERT_NE(button, nullptr);

  // A real mouse click, so the button takes the focus from the topic before its handler runs. The
  // insertion must still use the caret or selection the topic had.
  QTest::mouseClick(button, Qt::LeftButton);

  EXPECT_EQ(Field(1), row.after);
  EXPECT_EQ(QApplication::focusWidget(), button);
}

// In the two selection rows exactly one straight quote is selected: characters 8 to 9 are the
// opening one, 13 to 14 the closing one. The backward row has its caret at 13, and the result must
// not depend on the direction.
INSTANTIATE_TEST_SUITE_P(
    Form1, GuillemetTest,
    ::testing::Values(
        GuillemetCase{"OpeningAtTheCaret", "Система Учёт", 8, 8, "cmd171(1)", "Система «Учёт"},
        GuillemetCase{"ClosingAtTheEnd", "Система «Учёт", 13, 13, "cmd187(1)", "Система «Учёт»"},
        GuillemetCase{"OverTheSelection", "Система \"Учёт\"", 8, 9, "cmd171(1)", "Система «Учёт\""},
        GuillemetCase{"OverABackwardSelection", "Система «Учёт\"", 14, 13, "cmd187(1)",
                      "Система «Учёт»"},
        GuillemetCase{"IntoAnEmptyTopic", "", 0, 0, "cmd171(1)", "«"}),
    [](const ::testing::TestParamInfo<GuillemetCase>& row) { return row.param.name; });

TEST_F(Form1Test, TabIntoTheTopicThenGuillemetReplacesTheWholeTopic) {
  form.SetFieldText(1, QStringLiteral("Старая тема\r\nв две строки"));
  TabInto(Line(0));
  form.tFile()->setFocus(Qt::OtherFocusReason);
  // Tab from the file box leads to the topic and selects all of it, so the guillemet below
  // replaces both lines and not just the character at the caret.
  QTest::keyClick(form.tFile(), Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), Topic());

  QTest::mouseClick(form.cmd171(1), Qt::LeftButton);

  EXPECT_EQ(Field(1), "«");
  EXPECT_EQ(QApplication::focusWidget(), form.cmd171(1));
}

TEST_F(Form1Test, GuillemetIntoASpacesOnlyTopicRunsTheChangeRule) {
  form.SetFieldText(1, QStringLiteral("   "));
  ASSERT_FALSE(form.cmdOrfo(1)->isEnabled());
  TabInto(Topic());
  Topic()->moveCursor(QTextCursor::End);

  // click() moves no focus, unlike the mouse click in the tests above. The insertion is a change
  // like any other: the trimmed topic goes from empty to "»", which enables the button.
  form.cmd187(1)->click();

  EXPECT_EQ(Field(1), "   »");
  EXPECT_TRUE(form.cmdOrfo(1)->isEnabled());
}

// ---- buttons, access keys, Enter, Esc and closing ----

struct ButtonCase {
  // A button by its object name and the complete list of hook calls it must cause, in order.
  const char* name;
  const char* button;  // clicked with the mouse
  std::vector<std::string> calls;
  friend void PrintTo(const ButtonCase& row, std::ostream* out) { *out << row.name; }
};

class ButtonTest : public Form1Test, public ::testing::WithParamInterface<ButtonCase> {};

TEST_P(ButtonTest, ClickRunsItsHook) {
  const ButtonCase& row = GetParam();
  auto* button = form.findChild<QPushButton*>(QString::fromUtf8(row.button));
  ASSERT_NE(button, nullptr);
  // click() sends no mouse event and needs only an enabled button, so it also works on one that is
  // not visible.
  button->click();
  // The whole list is compared, so an extra call or a wrong order fails too. Close asks nothing
  // here because ConfirmLeave is not set.
  EXPECT_EQ(calls, row.calls);
}

INSTANTIATE_TEST_SUITE_P(
    Form1, ButtonTest,
    ::testing::Values(ButtonCase{"OpenInDocumentMode", "cmdDoc", {"open (document mode)"}},
                      ButtonCase{"NewInTemplateMode", "cmdTemp", {"open (template mode)"}},
                      ButtonCase{"SpellCheckOfTheTopic", "cmdOrfo(1)", {"spell check 1"}},
                      ButtonCase{"Save", "cmdSave", {"store"}},
                      ButtonCase{
                          "CloseDisconnectsThenUnloads", "cmdClose", {"disconnect", "unload"}}),
    [](const ::testing::TestParamInfo<ButtonCase>& row) { return row.param.name; });

// The template mode belongs to a single press; it must not stick to the next one.
TEST_F(Form1Test, OpenAfterNewGoesBackToDocumentMode) {
  form.cmdTemp()->click();
  form.cmdDoc()->click();
  EXPECT_EQ(calls, (std::vector<std::string>{"open (template mode)", "open (document mode)"}));
}

// The letter pressed with Alt and the calls it must cause; an empty list means it must press
// nothing. Cyrillic and Latin letters that look the same are different values here, and the table
// uses both С and C.
struct AccessKeyCase {
  const char* name;
  char16_t letter;
  std::vector<std::string> calls;
  friend void PrintTo(const AccessKeyCase& row, std::ostream* out) { *out << row.name; }
};

class AccessKeyTest : public Form1Test, public ::testing::WithParamInterface<AccessKeyCase> {};

TEST_P(AccessKeyTest, AltWithTheUnderlinedLetterPressesTheButton) {
  const AccessKeyCase& row = GetParam();
  // The focus is in a text field, so the last check can tell whether the letter was typed there as
  // well as, or instead of, pressing the button.
  TabInto(Line(2));
  PressAccessKey(Line(2), QChar(row.letter));
  // An access key presses its button visibly, with a short delay: wait for the calls. A key
  // that must press nothing is followed by one that stores; once that call has come, a call
  // of the first key would have come before it.
  std::vector<std::string> expected = row.calls;
  if (expected.empty()) {
    PressAccessKey(Line(2), QChar(u'С'));
    expected = {"store"};
  }
  // Waits for at least the expected number of calls, so that surplus calls end the wait too and
  // are then caught by the exact comparison below.
  EXPECT_TRUE(QTest::qWaitFor([&] { return calls.size() >= expected.size(); }, 5000));
  EXPECT_EQ(calls, expected);
  EXPECT_EQ(Field(2), "");  // the letter does not land in the field
}

INSTANTIATE_TEST_SUITE_P(
    Form1, AccessKeyTest,
    ::testing::Values(AccessKeyCase{"OpenByO", u'О', {"open (document mode)"}},
                      AccessKeyCase{"SaveByS", u'С', {"store"}},
                      AccessKeyCase{"CloseByZ", u'З', {"disconnect", "unload"}},
                      AccessKeyCase{"HiddenNewDoesNotAnswerN", u'Н', {}},
                      AccessKeyCase{"LatinLookalikeIsNotTheKey", u'C', {}}),
    [](const ::testing::TestParamInfo<AccessKeyCase>& row) { return row.param.name; });

TEST_F(Form1Test, EnterInASingleLineFieldPressesNothingButPressesAFocusedButton) {
  for (int index : {2, 8, 9, 0}) {
    TabInto(form.tText(index));
    QTest::keyClick(form.tText(index), Qt::Key_Return);
  }
  TabInto(form.tFile());
  // Key_Enter is the key on the numeric pad; the fields above get the main Return key. Neither may
  // press a button from a field.
  QTest::keyClick(form.tFile(), Qt::Key_Enter);
  EXPECT_TRUE(calls.empty());

  TabInto(form.cmdSave());
  QTest::keyClick(form.cmdSave(), Qt::Key_Return);
  // The list was empty just before, so this is exactly one press, made by the button that has the
  // focus.
  EXPECT_EQ(calls, std::vector<std::string>{"store"});
}

class EscapeTest : public Form1Test, public ::testing::WithParamInterface<const char*> {};

TEST_P(EscapeTest, EscClosesTheWindowAsCloseDoes) {
  auto* widget = form.findChild<QWidget*>(QString::fromUtf8(GetParam()));
  ASSERT_NE(widget, nullptr);
  widget->setFocus(Qt::TabFocusReason);

  // Sent to the focused widget, not to the window: each kind of control has to let Esc through,
  // the multi-line topic and the read-only code included.
  QTest::keyClick(widget, Qt::Key_Escape);

  EXPECT_EQ(calls, (std::vector<std::string>{"disconnect", "unload"}));
  EXPECT_FALSE(form.isVisible());
}

INSTANTIATE_TEST_SUITE_P(Form1, EscapeTest,
                         ::testing::Values("tFile", "tText(1)", "tText(9)", "tText(0)", "cmdDoc",
                                           "cmd171(1)"),
                         [](const ::testing::TestParamInfo<const char*>& row) {
                           // gtest allows only letters, digits and underscores in test names, so
                           // "tText(1)" becomes "tText1".
                           std::string name = row.param;
                           std::erase_if(name, [](char c) { return c == '(' || c == ')'; });
                           return name;
                         });

TEST_F(Form1Test, CloseBoxAlsoDisconnectsAndEveryCloseUnloadsOnce) {
  form.close();  // what the close box, Alt+F4 and the window manager do
  // Closing again must add nothing, otherwise the list below would hold the pair twice.
  form.close();
  EXPECT_EQ(calls, (std::vector<std::string>{"disconnect", "unload"}));
  EXPECT_FALSE(form.isVisible());
}

TEST_F(Form1Test, CtrlSPressesSaveWhereverTheFocusIs) {
  // The cast gives the list a single element type; a braced list of mixed pointer types does not
  // compile in a range-for. A focused button is included because the shortcut must not depend on a
  // text field.
  for (QWidget* widget : {form.tText(1), form.tText(9), static_cast<QWidget*>(form.cmdDoc())}) {
    widget->setFocus(Qt::TabFocusReason);
    QTest::keyClick(widget, Qt::Key_S, Qt::ControlModifier);
  }
  EXPECT_EQ(calls, (std::vector<std::string>{"store", "store", "store"}));
}

TEST_F(Form1Test, TheTitleSaysForAMomentThatTheDocumentWasSaved) {
  form.setWindowTitle(QStringLiteral("2017 TaLiK FERNO"));
  form.AnnounceSaved();
  // At this moment the title already carries the suffix. Were it remembered as the original, the
  // suffix would appear twice now and stay once the moment is over.
  form.AnnounceSaved();  // a second save keeps the title it had before the first
  EXPECT_EQ(form.windowTitle().toStdString(), "2017 TaLiK FERNO — документ сохранён");
  // The title comes back by itself later, so the wait has to keep the event loop running; it gives
  // up after five seconds.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return form.windowTitle() == QStringLiteral("2017 TaLiK FERNO"); }, 5000));
}

// ---- a file dropped on the window ----

struct DropCase {
  // What is dragged, how the question about unsaved edits is answered, and what must follow. taken
  // and call are separate because a drag can be accepted and still open nothing.
  const char* name;
  std::vector<const char*> urls;
  bool leave;        // what the unsaved-edits question answers
  bool taken;        // the window takes the drag
  const char* call;  // the Open that follows, "" for none
  friend void PrintTo(const DropCase& row, std::ostream* out) { *out << row.name; }
};

class DropTest : public Form1Test, public ::testing::WithParamInterface<DropCase> {};

TEST_P(DropTest, ADroppedDocumentOpensAsIfChosen) {
  const DropCase& row = GetParam();
  // Both hooks write to the same list, so the comparison at the end also proves that the question
  // comes before the opening.
  form.GetHooks().ConfirmLeave = [this, &row](ui::Form1&) {
    calls.push_back("confirm leave");
    return row.leave;
  };
  form.GetHooks().OpenDropped = [this](ui::Form1&, const QString& path) {
    calls.push_back("open " + path.toStdString());
  };
  // The drag events only point to the data and do not own it, so it must outlive both and is
  // deleted at the end of the test.
  auto* data = new QMimeData;
  QList<QUrl> urls;
  for (const char* url : row.urls) urls.push_back(QUrl(QString::fromUtf8(url)));
  data->setUrls(urls);
  // Onto a field: the fields take no drops, the window does.
  QWidget* target = form.tText(2);
  // The events go to the window itself, so the middle of the field is converted to window
  // coordinates.
  const QPoint at = target->mapTo(&form, target->rect().center());
  QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&form, &enter);
  const bool accepted = enter.isAccepted();
  QDropEvent drop(QPointF(at), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
  // As in a real drag, no drop follows an enter event that was refused.
  if (accepted) QApplication::sendEvent(&form, &drop);
  // Lets work that the drop has queued run before the calls are compared.
  QApplication::processEvents();

  EXPECT_EQ(accepted, row.taken);
  std::vector<std::string> expected;
  // An accepted drop asks exactly once. With the answer "stay" that question is the only call; a
  // refused drag, such as two files or a remote address, leaves the list empty.
  if (accepted) expected.push_back("confirm leave");
  if (std::string(row.call) != "") expected.push_back(row.call);
  EXPECT_EQ(calls, expected);
  delete data;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Form1, DropTest, ::testing::Values(
    DropCase{"OneLocalFileOpens", {"file:///home/u/Дипломы/Петров.docx"}, true, true, "open /home/u/Дипломы/Петров.docx"},
    DropCase{"StayingWithTheEditsOpensNothing", {"file:///home/u/d.docx"}, false, true, ""},
    DropCase{"TwoFilesAreRefused", {"file:///a.docx", "file:///b.docx"}, true, false, ""},
    DropCase{"ARemoteAddressIsRefused", {"https://example.org/d.docx"}, true, false, ""}),
    [](const ::testing::TestParamInfo<DropCase>& row) { return row.param.name; });
// clang-format on

// ---- a termination signal while a modal window is open ----

enum class Asker { kCloseButton, kOpenButton };

// The question can be asked on closing and on opening; the parameter picks which button is waiting
// for the answer when the end comes.
class ExitDuringQuestionTest : public Form1Test, public ::testing::WithParamInterface<Asker> {};

// The question of ConfirmLeave is open (a modal box with its own event loop) when the program
// is told to end: the box closes, and the window unloads all the same.
TEST_P(ExitDuringQuestionTest, CloseForExitEndsTheWindowDespiteTheOpenQuestion) {
  bool question_closed = false;
  form.GetHooks().ConfirmLeave = [this, &question_closed](ui::Form1&) {
    calls.push_back("question");
    QMessageBox box(QMessageBox::Question, QStringLiteral("2017 TaLiK FERNO"),
                    QStringLiteral("Сохранить изменения?"),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, &form);
    // Queued before exec() blocks, so it fires inside the box's own event loop, while the question
    // is open and the button's click handler is still on the stack.
    QTimer::singleShot(0, &form, [this] { form.CloseForExit(); });
    // Returns only when the box is gone. If CloseForExit did not close it, the test would hang
    // here.
    const int answer = box.exec();
    question_closed = true;
    // Only No lets the program go on.
    return answer == QMessageBox::No;
  };

  if (GetParam() == Asker::kCloseButton) {
    form.cmdClose()->click();
  } else {
    form.cmdDoc()->click();
  }

  EXPECT_TRUE(question_closed);
  // Fatal, because the lines below read the first element and step back two from the end.
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls.front(), "question");
  // Only the last two calls are compared, so the test does not fix how often the question is asked
  // in between.
  EXPECT_EQ(std::vector<std::string>(calls.end() - 2, calls.end()),
            (std::vector<std::string>{"disconnect", "unload"}));
  EXPECT_FALSE(form.isVisible());
}

INSTANTIATE_TEST_SUITE_P(Form1, ExitDuringQuestionTest,
                         ::testing::Values(Asker::kCloseButton, Asker::kOpenButton),
                         [](const ::testing::TestParamInfo<Asker>& row) {
                           return row.param == Asker::kCloseButton ? "AskedByClose" : "AskedByOpen";
                         });

TEST_F(Form1Test, WindowWithoutHooksStillWorks) {
  // A second window with no hook set at all. Every press has to come back quietly, and closing
  // must still hide the window with nobody to disconnect or unload.
  ui::Form1 bare;
  bare.show();
  bare.cmdDoc()->click();
  bare.cmdSave()->click();
  bare.cmdOrfo(1)->click();
  EXPECT_FALSE(bare.TemplateMode()) << "a window without a connection asks nobody";
  EXPECT_TRUE(bare.NoDocument());
  bare.cmdClose()->click();
  EXPECT_FALSE(bare.isVisible());
}

TEST_F(Form1Test, FieldsAreHandedOverAsUtf8) {
  form.SetFieldText(2, QStringLiteral("Иванов Иван Иванович"));
  form.SetFieldText(1, QStringLiteral("Тема\nвторая строка"));
  const props::FieldTexts fields = form.Fields();
  EXPECT_EQ(fields[2], "Иванов Иван Иванович");
  // The lone "\n" comes out as CR LF, the same form FieldText gives.
  EXPECT_EQ(fields[1], "Тема\r\nвторая строка");
  // The code stays empty because neither the number nor the entry year has changed; a change in
  // either is what computes it.
  EXPECT_EQ(fields[0], "");
}

}  // namespace
