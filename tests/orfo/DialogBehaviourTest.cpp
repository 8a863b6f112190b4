// The spell-check window at work: SpellCheckText from the call to the result, with the user
// clicking and typing in the shown window.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "FakeWord.h"
#include "MessageLog.h"
#include "OrfoQtEnvironment.h"
#include "ui/dlgOrfo/SpellCheckText.h"
#include "ui/dlgOrfo/dlgOrfo.h"

namespace {

using orfo::dlgOrfo;
using orfo_test::Information;
using orfo_test::TypeText;
using orfo_test::WhenShown;

// Drives SpellCheckText the way a user does and checks both the window and the returned text. The
// call returns only when the window has closed, so a test first hands WhenShown the steps to take
// in the window and then starts the call through Run. Those steps must end by applying, cancelling
// or pressing Esc, or the call would not come back. A fake Word supplies the accepted words and
// suggestions and logs what it is told, and a message log collects the messages that would
// otherwise appear in boxes.
QStringList Items(const QListWidget* list) {
  QStringList items;
  for (int row = 0; row < list->count(); ++row) items << list->item(row)->text();
  return items;
}

// The click goes to the viewport, since that is the widget that receives an item view's mouse
// events and visualItemRect is given in its coordinates. A missing row ends this helper only, not
// the test that called it.
void ClickItem(QListWidget* list, int row) {
  QListWidgetItem* item = list->item(row);
  ASSERT_NE(item, nullptr) << "row " << row;
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
}

// topLevelWidgets also lists hidden windows, so a dialog that was closed but never destroyed is
// found too.
bool AnySpellCheckWindowLeft() {
  const auto windows = QApplication::topLevelWidgets();
  return std::any_of(windows.begin(), windows.end(),
                     [](QWidget* window) { return qobject_cast<dlgOrfo*>(window) != nullptr; });
}

// Each test starts with the same small dictionary and a shown owner window, and ends with a check
// that no spell-check window was left behind.
class OrfoDialogTest : public ::testing::Test {
 protected:
  OrfoDialogTest() {
    // Words outside this list count as misspelled, which is why "ab", "cab" and "слво" turn up in
    // List1.
    word_->AcceptWords({"система", "учёта", "xy"});
    // The suggestions are given out of order on purpose of the checks: the window must show them
    // sorted, "ax" before "xy".
    word_->SuggestFor("ab", {"xy", "ax"});
    owner_.setGeometry(100, 80, 600, 500);
    owner_.show();
  }
  ~OrfoDialogTest() override { EXPECT_FALSE(AnySpellCheckWindowLeft()); }

  std::string Run(const std::string& text) {
    return orfo::SpellCheckText(*word_, &owner_, text, messages_.Sink());
  }
  // Looks for the Quit of the first instance the fake created, so it tells whether the spell check
  // ended what it had started.
  bool QuitWasTold() const {
    return std::find(word_->Log().begin(), word_->Log().end(), "new#1.Quit()") !=
           word_->Log().end();
  }

  // Declared before owner_ and therefore destroyed after it.
  std::shared_ptr<fake::FakeWord> word_ = fake::FakeWord::Create();
  orfo_test::MessageLog messages_;
  QWidget owner_;
};

TEST_F(OrfoDialogTest, OpensModalCentredOverItsOwnerWithTheFocusInTheText) {
  // Shows that the steps really ran; had the window never opened, the expectations inside them
  // would be passed over in silence.
  bool seen = false;
  WhenShown([&](dlgOrfo& dialog) {
    seen = true;
    EXPECT_TRUE(dialog.isModal());
    EXPECT_EQ(QApplication::activeModalWidget(), &dialog);
    EXPECT_EQ(QApplication::focusWidget(), dialog.Text1());
    const QPoint centre = dialog.frameGeometry().center();
    const QPoint owner_centre = owner_.frameGeometry().center();
    // Within rounding of the odd sizes and the frame.
    EXPECT_LE(std::abs(centre.x() - owner_centre.x()), 2)
        << centre.x() << " vs " << owner_centre.x();
    EXPECT_LE(std::abs(centre.y() - owner_centre.y()), 2)
        << centre.y() << " vs " << owner_centre.y();
    // The blanks around the text given to Run are trimmed before the window shows it.
    EXPECT_EQ(dialog.Text1()->toPlainText(), QStringLiteral("ab система"));
    EXPECT_EQ(Items(dialog.List1()), QStringList{QStringLiteral("ab")});
    EXPECT_TRUE(dialog.List1()->selectedItems().isEmpty());
    EXPECT_EQ(dialog.List2()->count(), 0);
    dialog.cmdCancel()->click();
  });
  // Cancelling gives an empty string, not the original text.
  EXPECT_EQ(Run("  ab система "), "");
  EXPECT_TRUE(seen);
  EXPECT_TRUE(QuitWasTold());
}

TEST_F(OrfoDialogTest, ReplacingBySuggestionAndApplyingGivesTheNewText) {
  WhenShown([&](dlgOrfo& dialog) {
    ClickItem(dialog.List1(), 0);
    EXPECT_EQ(Items(dialog.List2()), (QStringList{QStringLiteral("ax"), QStringLiteral("xy")}));
    // A chosen misspelling is not enough for Replace; a suggestion must be chosen as well.
    EXPECT_FALSE(dialog.cmdReplace()->isEnabled());
    // Row 1 of the sorted suggestions is "xy".
    ClickItem(dialog.List2(), 1);
    EXPECT_TRUE(dialog.cmdReplace()->isEnabled());
    EXPECT_FALSE(dialog.cmdApply()->isEnabled());
    QTest::mouseClick(dialog.cmdReplace(), Qt::LeftButton);
    // Only the whole word is replaced: "cab" contains "ab" and stays as it was.
    EXPECT_EQ(dialog.Text1()->toPlainText(), QStringLiteral("xy cab система"));
    // Replacing does not check the text again, so "ab" is still listed although the text no longer
    // has it.
    EXPECT_EQ(Items(dialog.List1()), (QStringList{QStringLiteral("ab"), QStringLiteral("cab")}));
    EXPECT_TRUE(dialog.cmdApply()->isEnabled());
    EXPECT_TRUE(dialog.cmdCheck()->isEnabled());
    EXPECT_TRUE(dialog.cmdBack()->isEnabled());
    QTest::mouseClick(dialog.cmdApply(), Qt::LeftButton);
  });
  EXPECT_EQ(Run("ab cab система"), "xy cab система");
  EXPECT_TRUE(QuitWasTold());
}

TEST_F(OrfoDialogTest, TypingEnablesTheButtonsAndTestingAgainListsTheNewWords) {
  WhenShown([&](dlgOrfo& dialog) {
    // Puts the cursor behind the last word, so that the typed blank starts a new one.
    dialog.Text1()->moveCursor(QTextCursor::End);
    TypeText(dialog.Text1(), QStringLiteral(" слво"));
    EXPECT_TRUE(dialog.cmdCheck()->isEnabled());
    EXPECT_TRUE(dialog.cmdApply()->isEnabled());
    EXPECT_TRUE(dialog.cmdBack()->isEnabled());
    QTest::mouseClick(dialog.cmdCheck(), Qt::LeftButton);
    // Russian collation: Cyrillic before Latin.
    EXPECT_EQ(Items(dialog.List1()), (QStringList{QStringLiteral("слво"), QStringLiteral("ab")}));
    QTest::mouseClick(dialog.cmdApply(), Qt::LeftButton);
  });
  // Apply hands back the text even though it still has misspelled words.
  EXPECT_EQ(Run("ab система"), "ab система слво");
}

TEST_F(OrfoDialogTest, DeletingDownToBlanksDisablesCheckAndApply) {
  WhenShown([&](dlgOrfo& dialog) {
    dialog.Text1()->selectAll();
    // Typing over the selection leaves two blanks: text that differs from the original but has no
    // word to check or apply.
    TypeText(dialog.Text1(), QStringLiteral("  "));
    EXPECT_FALSE(dialog.cmdCheck()->isEnabled());
    EXPECT_FALSE(dialog.cmdApply()->isEnabled());
    // Back depends on the text having changed, not on there being any words in it.
    EXPECT_TRUE(dialog.cmdBack()->isEnabled());
    QTest::mouseClick(dialog.cmdBack(), Qt::LeftButton);
    EXPECT_EQ(dialog.Text1()->toPlainText(), QStringLiteral("ab система"));
    EXPECT_FALSE(dialog.cmdBack()->isEnabled());
    // The list still shows the result of the check made at the start, which fits the restored
    // text.
    EXPECT_EQ(Items(dialog.List1()), QStringList{QStringLiteral("ab")});
    dialog.cmdCancel()->click();
  });
  EXPECT_EQ(Run("ab система"), "");
}

// «Вернуть исходный текст» pressed by Space disables itself: the focus goes to the restored
// text, not on to «Отмена», where the next Space would cancel the whole check.
TEST_F(OrfoDialogTest, SpaceOnBackLeavesTheFocusInTheText) {
  WhenShown([&](dlgOrfo& dialog) {
    dialog.Text1()->selectAll();
    // The text has to differ from the original, or Back would be disabled and could not be
    // pressed.
    TypeText(dialog.Text1(), QStringLiteral("ab"));
    ASSERT_TRUE(dialog.cmdBack()->isEnabled());
    dialog.cmdBack()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(dialog.cmdBack(), Qt::Key_Space);
    EXPECT_FALSE(dialog.cmdBack()->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), dialog.Text1());
    // The key goes to whichever widget has the focus, as a real key press would, so a focus on
    // Cancel would close the window here.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);  // types a blank, cancels nothing
    EXPECT_TRUE(dialog.isVisible());
    dialog.cmdCancel()->click();
  });
  EXPECT_EQ(Run("ab система"), "");
}

TEST_F(OrfoDialogTest, EnterStartsANewLineAndEscCancels) {
  WhenShown([&](dlgOrfo& dialog) {
    dialog.Text1()->moveCursor(QTextCursor::End);
    QTest::keyClick(dialog.Text1(), Qt::Key_Return);
    TypeText(dialog.Text1(), QStringLiteral("учёта"));
    EXPECT_TRUE(dialog.isVisible()) << "Enter pressed no button";
    // The text box keeps a single line-break character, while the model holds CR LF between the
    // two lines.
    EXPECT_EQ(dialog.Model().Text1(), "ab система\r\nучёта");
    QTest::mouseClick(dialog.cmdCheck(), Qt::LeftButton);
    // The line break separates «система» from «учёта», both spelled right.
    EXPECT_EQ(Items(dialog.List1()), QStringList{QStringLiteral("ab")});
    // Sent to the text box, so the key must reach the dialog from there.
    QTest::keyClick(dialog.Text1(), Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
  });
  EXPECT_EQ(Run("ab система"), "");
}

TEST_F(OrfoDialogTest, EscCancelsFromAListToo) {
  WhenShown([&](dlgOrfo& dialog) {
    ClickItem(dialog.List1(), 0);
    // The list has the focus after the click, and it must not swallow the key.
    QTest::keyClick(dialog.List1(), Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
  });
  EXPECT_EQ(Run("ab система"), "");
}

TEST_F(OrfoDialogTest, ApplyHandsBackTheTextUntrimmedWithWindowsLineBreaks) {
  WhenShown([&](dlgOrfo& dialog) {
    dialog.Text1()->moveCursor(QTextCursor::End);
    QTest::keyClick(dialog.Text1(), Qt::Key_Return);
    // The two blanks at the end must come back: the text is trimmed on the way in but not on the
    // way out.
    TypeText(dialog.Text1(), QStringLiteral("xy  "));
    QTest::mouseClick(dialog.cmdApply(), Qt::LeftButton);
  });
  // The break that came in as CR LF and the one typed with Enter leave in the same form.
  EXPECT_EQ(Run("ab\r\nсистема"), "ab\r\nсистема\r\nxy  ");
}

TEST_F(OrfoDialogTest, KeyboardSelectionRunsTheListRule) {
  WhenShown([&](dlgOrfo& dialog) {
    dialog.List1()->setFocus();
    QTest::keyClick(dialog.List1(), Qt::Key_Down);
    // Home ends on the first row whichever row Down has chosen, so the expected suggestions are
    // those of "ab".
    QTest::keyClick(dialog.List1(), Qt::Key_Home);
    ASSERT_EQ(dialog.List1()->selectedItems().size(), 1);
    EXPECT_EQ(Items(dialog.List2()), (QStringList{QStringLiteral("ax"), QStringLiteral("xy")}));
    dialog.cmdCancel()->click();
  });
  (void)Run("ab cab");
}

// A list that takes the focus by Tab makes its first row current; Down then selects that first
// entry instead of skipping to the second.
TEST_F(OrfoDialogTest, DownIntoAFreshlyFocusedListSelectsItsFirstEntry) {
  WhenShown([&](dlgOrfo& dialog) {
    dialog.Text1()->setFocus();
    // Tab must move on to the list instead of putting a tab character into the text.
    QTest::keyClick(dialog.Text1(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), dialog.List1());
    // With a single row, a Down that skipped the first entry could not be told from one that
    // selected it.
    ASSERT_GE(dialog.List1()->count(), 2);
    QTest::keyClick(dialog.List1(), Qt::Key_Down);
    ASSERT_EQ(dialog.List1()->selectedItems().size(), 1);
    EXPECT_EQ(dialog.List1()->row(dialog.List1()->selectedItems().front()), 0);
    QTest::keyClick(dialog.List1(), Qt::Key_Down);
    EXPECT_EQ(dialog.List1()->row(dialog.List1()->selectedItems().front()), 1);
    dialog.cmdCancel()->click();
  });
  (void)Run("ab cab слво");
}

TEST_F(OrfoDialogTest, EmptyingTheListsFromCodeRunsNoListRule) {
  WhenShown([&](dlgOrfo& dialog) {
    ClickItem(dialog.List1(), 0);
    ClickItem(dialog.List2(), 0);
    // Check is disabled until the text changes, so one letter is typed to make it available.
    TypeText(dialog.Text1(), QStringLiteral("z"));
    ASSERT_TRUE(dialog.cmdReplace()->isEnabled());
    QTest::mouseClick(dialog.cmdCheck(), Qt::LeftButton);  // empties and refills both lists
    // Replace keeps the state it had before the click; that is how the test sees that clearing the
    // lists did not run their rules.
    EXPECT_TRUE(dialog.cmdReplace()->isEnabled()) << "the list rules did not run";
    EXPECT_EQ(dialog.List2()->count(), 0);
    EXPECT_TRUE(dialog.List1()->selectedItems().isEmpty());
    dialog.cmdCancel()->click();
  });
  (void)Run("ab cab");
}

// None of these words is in the dictionary, so all six are listed. Plain code-point order would
// give Zeta, Яблоко, арбуз, елка, жук, ёлка; the expected order puts ё next to е, ignores the
// capital of Яблоко and places Latin last.
TEST_F(OrfoDialogTest, ListsSortWithRussianCollation) {
  WhenShown([&](dlgOrfo& dialog) {
    EXPECT_EQ(
        Items(dialog.List1()),
        (QStringList{QStringLiteral("арбуз"), QStringLiteral("елка"), QStringLiteral("ёлка"),
                     QStringLiteral("жук"), QStringLiteral("Яблоко"), QStringLiteral("Zeta")}));
    dialog.cmdCancel()->click();
  });
  (void)Run("ёлка Zeta Яблоко жук арбуз елка");
}

TEST_F(OrfoDialogTest, WithoutAnInstanceTheWindowOpensEmptyAfterTheMessage) {
  word_->RefuseToCreate();
  bool message_before_window = false;
  // Notes whether a modal window was already open when the message came, then passes the message
  // on to the log.
  const auto sink = [&](word::MessageKind kind, std::string_view caption, std::string_view text) {
    message_before_window = QApplication::activeModalWidget() == nullptr;
    messages_.Sink()(kind, caption, text);
  };
  WhenShown([&](dlgOrfo& dialog) {
    EXPECT_TRUE(dialog.Text1()->toPlainText().isEmpty());
    EXPECT_EQ(dialog.List1()->count(), 0);
    EXPECT_EQ(dialog.List2()->count(), 0);
    // With no text loaded there is nothing to check, apply, restore or replace.
    for (QPushButton* button : {dialog.cmdCheck(), dialog.cmdApply(), dialog.cmdBack(),
                                dialog.cmdReplace(), dialog.cmdHelp()}) {
      EXPECT_FALSE(button->isEnabled()) << button->text().toStdString();
    }
    TypeText(dialog.Text1(), QStringLiteral("учёта система"));
    EXPECT_TRUE(dialog.cmdCheck()->isEnabled());
    EXPECT_TRUE(dialog.cmdApply()->isEnabled());
    EXPECT_TRUE(dialog.cmdBack()->isEnabled());
    QTest::mouseClick(dialog.cmdCheck(), Qt::LeftButton);
    // Both words are in the fake's dictionary, yet without an instance to ask, every word of the
    // text is listed as misspelled.
    EXPECT_EQ(Items(dialog.List1()),
              (QStringList{QStringLiteral("система"), QStringLiteral("учёта")}));
    ClickItem(dialog.List1(), 0);
    EXPECT_EQ(dialog.List2()->count(), 0);
    QTest::mouseClick(dialog.cmdApply(), Qt::LeftButton);
  });
  // The text passed in, "ab", never reaches the window; the result is what was typed there. The
  // call is made directly because Run would use the plain log as its sink.
  EXPECT_EQ(orfo::SpellCheckText(*word_, &owner_, "ab", sink), "учёта система");
  EXPECT_TRUE(message_before_window);
  EXPECT_EQ(
      messages_.Messages(),
      (std::vector{Information(
          "Не удалось загрузить словарь русского языка ru_RU. Установите пакет hunspell-ru.")}));
}

TEST_F(OrfoDialogTest, NoErrorsShowsTheMessageInsteadOfTheWindow) {
  bool window_shown = false;
  // Records the reverse of the test above: whether any modal window was open while the message was
  // delivered.
  const auto sink = [&](word::MessageKind kind, std::string_view caption, std::string_view text) {
    window_shown = QApplication::activeModalWidget() != nullptr;
    messages_.Sink()(kind, caption, text);
  };
  // Correct text comes back trimmed, which keeps this outcome apart from a cancelled check and its
  // empty string.
  EXPECT_EQ(orfo::SpellCheckText(*word_, &owner_, " система учёта ", sink), "система учёта");
  EXPECT_FALSE(window_shown);
  EXPECT_EQ(messages_.Messages(),
            (std::vector{Information("Словари орфографии ошибок не обнаружили.")}));
  // The instance must be ended on this path too, although no window was opened.
  EXPECT_TRUE(QuitWasTold());
}

TEST_F(OrfoDialogTest, BlankTopicStartsNothing) {
  EXPECT_EQ(Run("   "), "");
  // An empty log means that no Word instance was even asked for.
  EXPECT_TRUE(word_->Log().empty());
  EXPECT_TRUE(messages_.Messages().empty());
}

TEST(OrfoTextBoxTest, LineBreaksCrossAsCrLf) {
  // Qt's text documents may separate paragraphs with a character of their own; it and a plain line
  // feed both become CR LF.
  EXPECT_EQ(dlgOrfo::FromTextBox(QStringLiteral("a\nb") + QChar::ParagraphSeparator + "c"),
            "a\r\nb\r\nc");
  // A no-break space must not turn into an ordinary one on the way out.
  EXPECT_EQ(dlgOrfo::FromTextBox(QStringLiteral("a\u00A0b")), "a\u00A0b");
  // CR LF counts as one break, not two, and a lone CR or LF is a break as well.
  EXPECT_EQ(dlgOrfo::ToTextBox("a\r\nb\rc\nd"), QStringLiteral("a\nb\nc\nd"));
}

}  // namespace
