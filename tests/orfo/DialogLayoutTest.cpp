// The spell-check window as it is created: its frame, and every control's place, caption,
// state and tag.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

#include "FakeWord.h"
#include "shell/Platform.h"
#include "ui/dlgOrfo/dlgOrfo.h"

namespace {

using orfo::dlgOrfo;

// Checks the window as its constructor leaves it: the dialog is built on a fake Word and an owner
// widget and is never shown, so no text has been checked and both lists are empty. One table
// describes the controls, and a parameterised test compares each row with the live widget. The
// tests after it cover what a row cannot hold, such as window flags, fonts, colours, focus order
// and the names a screen reader gets.
class OrfoLayoutTest : public ::testing::Test {
 protected:
  std::shared_ptr<fake::FakeWord> word_ = fake::FakeWord::Create();
  QWidget owner_;
  // Must stay the last member: it is built from word_ and owner_, and it has to be destroyed
  // before owner_, which would otherwise try to delete it as its child.
  dlgOrfo dialog_{*word_, {}, &owner_};
};

// One control as expected right after construction. A null caption or tag has a meaning of its
// own, so it is not the same as an empty string.
struct ControlRow {
  const char* name;
  // Filled with a pointer to the dialog's getter, so a row can be written before any dialog
  // exists.
  std::function<QWidget*(const dlgOrfo&)> control;
  const char* caption;           // nullptr for the text box and the lists
  int left, top, width, height;  // twips
  bool enabled;
  const char* tag;  // nullptr: none
  // Lets a failing test name the control instead of dumping the bytes of the row.
  friend void PrintTo(const ControlRow& row, std::ostream* out) { *out << row.name; }
};

// Labels and buttons have no common base with a text getter, so each kind is tried in turn; any
// other widget gives an empty string.
QString Caption(QWidget* control) {
  if (auto* label = qobject_cast<QLabel*>(control)) return label->text();
  if (auto* button = qobject_cast<QAbstractButton*>(control)) return button->text();
  return {};
}

class OrfoControlTest : public OrfoLayoutTest, public ::testing::WithParamInterface<ControlRow> {};

TEST_P(OrfoControlTest, StandsWhereTheLayoutPutsIt) {
  const ControlRow& row = GetParam();
  QWidget* control = row.control(dialog_);
  ASSERT_NE(control, nullptr);
  // The position is relative to the parent, so the comparison below holds only for direct children
  // of the dialog.
  EXPECT_EQ(control->parentWidget(), &dialog_);
  // 15 twips make one pixel at 96 dots per inch. cmdCheck's 6165, 105, 1485, 420 become 411, 7,
  // 99, 28. The numbers in the table divide evenly; one that did not would be cut down to the
  // whole pixel.
  EXPECT_EQ(control->geometry(),
            QRect(row.left / 15, row.top / 15, row.width / 15, row.height / 15));
  if (row.caption != nullptr) {
    EXPECT_EQ(Caption(control), QString::fromUtf8(row.caption));
  }
  EXPECT_EQ(control->isEnabled(), row.enabled);
  // Reading a property that was never set gives an invalid QVariant, so a row without a tag
  // demands that none was set, not even an empty one.
  const QVariant tag = control->property(orfo::kTagProperty);
  if (row.tag != nullptr) {
    EXPECT_EQ(tag.toString(), QString::fromUtf8(row.tag));
  } else {
    EXPECT_FALSE(tag.isValid());
  }
}

// Captions and tags are compared letter for letter. The three label captions appear again in the
// screen reader test, so a change of wording touches both places.
INSTANTIATE_TEST_SUITE_P(
    Rows, OrfoControlTest,
    ::testing::Values(
        ControlRow{"Label1", &dlgOrfo::Label1, "Проверяемый текст:", 180, 270, 2025, 240, true,
                   nullptr},
        ControlRow{"cmdCheck", &dlgOrfo::cmdCheck, "Проверить", 6165, 105, 1485, 420, false,
                   "Проверить текст еще раз"},
        ControlRow{"Text1", &dlgOrfo::Text1, nullptr, 180, 585, 7470, 1230, true, nullptr},
        ControlRow{"Label2", &dlgOrfo::Label2, "Выберите неправльное написание:", 180, 1920, 3540,
                   240, true, nullptr},
        ControlRow{"Label3", &dlgOrfo::Label3, "Правильное написание:", 4035, 1920, 2385, 240, true,
                   nullptr},
        ControlRow{"List1", &dlgOrfo::List1, nullptr, 180, 2235, 3615, 2160, true, nullptr},
        ControlRow{"List2", &dlgOrfo::List2, nullptr, 4035, 2235, 3615, 2160, true, nullptr},
        ControlRow{"cmdBack", &dlgOrfo::cmdBack, "Вернуть исходный текст", 180, 4740, 2745, 420,
                   false, nullptr},
        ControlRow{"cmdReplace", &dlgOrfo::cmdReplace, "Заменить", 6165, 4740, 1485, 420, false,
                   "Заменить неправильное слово на выбранное"},
        ControlRow{"cmdHelp", &dlgOrfo::cmdHelp, "Помощь", 180, 5340, 1140, 435, false, nullptr},
        ControlRow{"cmdApply", &dlgOrfo::cmdApply, "Применить", 4860, 5340, 1485, 420, false,
                   "Применить новый текст"},
        ControlRow{"cmdCancel", &dlgOrfo::cmdCancel, "Отмена", 6450, 5340, 1200, 420, true,
                   nullptr}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(OrfoLayoutTest, WindowIsAFixedDialogWithoutControlBox) {
  EXPECT_EQ(dialog_.windowTitle(), QStringLiteral("Проверка орфографии"));
  // Equal minimum and maximum sizes are what keep the user from resizing the window.
  EXPECT_EQ(dialog_.minimumSize(), QSize(522, 401));
  EXPECT_EQ(dialog_.maximumSize(), QSize(522, 401));
  const Qt::WindowFlags flags = dialog_.windowFlags();
  // The window type shares its bits with the hints, so it is masked out before comparing.
  EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Dialog);
  // This flag turns off the default title-bar hints, so just those set explicitly count.
  EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowSystemMenuHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowCloseButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowContextHelpButtonHint));
  EXPECT_EQ(dialog_.parentWidget(), &owner_) << "owned, so no task-bar button of its own";
  // Already set at construction, before anything shows the window.
  EXPECT_EQ(dialog_.windowModality(), Qt::ApplicationModal);
  EXPECT_FALSE(dialog_.isSizeGripEnabled());
}

// The type depends on the owner: Qt::Dialog with one, Qt::Tool without.
TEST(OrfoOwnerlessTest, WithoutAnOwnerIsAToolWindow) {
  auto word = fake::FakeWord::Create();
  dlgOrfo dialog(*word, {}, nullptr);
  EXPECT_EQ(dialog.windowFlags() & Qt::WindowType_Mask, Qt::Tool);
  EXPECT_FALSE(dialog.windowFlags().testFlag(Qt::WindowSystemMenuHint));
}

TEST_F(OrfoLayoutTest, EveryControlUsesTahomaNinePoints) {
  // Without Tahoma a wider font stands in, shrunk until every caption fits.
  EXPECT_TRUE(shell::CaptionsFit(dialog_));
  // QFontInfo reports the font really in use, while QFont holds the one asked for. On a machine
  // without Tahoma the two differ.
  const bool tahoma = QFontInfo(dialog_.font()).family() == QStringLiteral("Tahoma");
  for (QWidget* control : dialog_.findChildren<QWidget*>()) {
    // Asks for the first family wanted, which stays Tahoma even where another font is drawn.
    // value(0) gives an empty string for an empty list instead of failing.
    EXPECT_EQ(control->font().families().value(0), QStringLiteral("Tahoma"))
        << control->metaObject()->className();
    // The size is checked only with the real font, since a substitute may have been shrunk to fit
    // the captions.
    if (tahoma) {
      EXPECT_EQ(control->font().pointSize(), 9) << control->metaObject()->className();
    }
  }
}

TEST_F(OrfoLayoutTest, TextBoxWrapsWithoutScrollBarsWhiteWithBlackText) {
  QPlainTextEdit* text = dialog_.Text1();
  EXPECT_EQ(text->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(text->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(text->lineWrapMode(), QPlainTextEdit::WidgetWidth);
  EXPECT_FALSE(text->isReadOnly());
  EXPECT_TRUE(text->toPlainText().isEmpty());
  // The casts give the text box and the lists one common type, which the braced list needs.
  for (QWidget* control :
       {static_cast<QWidget*>(dialog_.Text1()), static_cast<QWidget*>(dialog_.List1()),
        static_cast<QWidget*>(dialog_.List2())}) {
    // The colours are fixed, so a dark desktop theme must not show through.
    EXPECT_EQ(control->palette().color(QPalette::Base), QColor(Qt::white));
    EXPECT_EQ(control->palette().color(QPalette::Text), QColor(Qt::black));
  }
}

TEST_F(OrfoLayoutTest, ListsAreSingleSelectionAndEmpty) {
  for (QListWidget* list : {dialog_.List1(), dialog_.List2()}) {
    EXPECT_EQ(list->selectionMode(), QAbstractItemView::SingleSelection);
    // Entries arrive only with a check, and none has run.
    EXPECT_EQ(list->count(), 0);
  }
}

TEST_F(OrfoLayoutTest, LabelsAreTransparent) {
  for (QLabel* label : {dialog_.Label1(), dialog_.Label2(), dialog_.Label3()}) {
    // Without a fill of its own the label shows the dialog's background.
    EXPECT_FALSE(label->autoFillBackground());
  }
}

TEST_F(OrfoLayoutTest, NoButtonIsTheDefaultButton) {
  for (QPushButton* button : dialog_.findChildren<QPushButton*>()) {
    EXPECT_FALSE(button->isDefault()) << button->text().toStdString();
    // Qt turns autoDefault on for push buttons inside a dialog, and Enter would then press one of
    // them, so it has to be switched off for every button.
    EXPECT_FALSE(button->autoDefault()) << button->text().toStdString();
  }
}

TEST_F(OrfoLayoutTest, HelpHasItsTooltipOnly) {
  // The table expects no tag on this button; its hint is an ordinary tooltip instead.
  EXPECT_EQ(dialog_.cmdHelp()->toolTip(), QStringLiteral("Показать файл справки"));
}

TEST_F(OrfoLayoutTest, FocusGoesInTheOrderOfTheLayout) {
  // cmdCheck comes last although it stands at the top of the window.
  const std::vector<QWidget*> expected = {
      dialog_.Text1(),    dialog_.List1(),      dialog_.List2(),
      dialog_.cmdBack(),  dialog_.cmdReplace(), dialog_.cmdHelp(),
      dialog_.cmdApply(), dialog_.cmdCancel(),  dialog_.cmdCheck()};
  std::vector<QWidget*> order;
  QWidget* at = dialog_.Text1();
  do {
    // The chain also runs through widgets that are not among the nine controls, and those are
    // passed over.
    if (std::find(expected.begin(), expected.end(), at) != expected.end()) order.push_back(at);
    // The chain is a ring, so the walk ends when it is back at Text1. The limit of 18 collected
    // entries stops it if the ring repeats controls without passing Text1 again.
    at = at->nextInFocusChain();
  } while (at != dialog_.Text1() && order.size() < 2 * expected.size());
  EXPECT_EQ(order, expected);
}

// What a screen reader hears for the text box and the lists: the captions above them.
TEST_F(OrfoLayoutTest, TheTextAndTheListsAreNamedByTheirCaptions) {
  // The text box and the lists have no caption of their own, so the name must come from the label
  // above each.
  const std::pair<QWidget*, const char*> rows[] = {
      {dialog_.Text1(), "Проверяемый текст:"},
      {dialog_.List1(), "Выберите неправльное написание:"},
      {dialog_.List2(), "Правильное написание:"},
  };
  for (const auto& [control, spoken] : rows) {
    // Asks the same interface that assistive programs use, so the test covers what is really
    // announced.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
    ASSERT_NE(accessible, nullptr) << spoken;
    EXPECT_EQ(accessible->text(QAccessible::Name).toStdString(), spoken);
  }
}

}  // namespace
