// The default message sink: a modal box with the kind's icon, the caption, the text and OK.

#include "shell/MessageBox.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

#include "QtTestEnvironment.h"

namespace {

// A message kind and the icon its box must carry.
struct BoxCase {
  const char* name;
  word::MessageKind kind;
  QMessageBox::Icon icon;
  friend void PrintTo(const BoxCase& row, std::ostream* out) { *out << row.name; }
};

class MessageBoxTest : public ::testing::TestWithParam<BoxCase> {};

// ShowMessageBox blocks until its box closes, so the zero timer is queued first and fires inside
// the box's own event loop. The lambda copies what it sees into locals, which outlive the box, and
// the expectations run after the call returns.
TEST_P(MessageBoxTest, ShowsIconCaptionTextAndOneOkButton) {
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QString caption;
  QString text;
  QStringList buttons;  // their texts: the buttons go with the box
  QTimer::singleShot(0, [&] {
    // The test gets no pointer from ShowMessageBox, so it looks the box up as the active modal
    // widget; the cast gives null for a widget of another type.
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    icon = box->icon();
    caption = box->windowTitle();
    text = box->text();
    for (const QAbstractButton* button : box->buttons()) buttons << button->text();
    // Must come last: it closes the box and lets ShowMessageBox return.
    QTest::keyClick(box, Qt::Key_Return);  // OK
  });

  shell::ShowMessageBox(GetParam().kind, "2017 TaLiK FERNO",
                        "Возникла ошибка при чтении документа: 7001.\r\nФайл не найден.");

  // The starting NoIcon matches no row, so a lambda that never ran cannot pass here.
  EXPECT_EQ(icon, GetParam().icon);
  EXPECT_EQ(caption, QStringLiteral("2017 TaLiK FERNO"));
  // The \r\n is expected back unchanged, with no line-ending conversion on the way to the box.
  EXPECT_EQ(text, QStringLiteral("Возникла ошибка при чтении документа: 7001.\r\nФайл не найден."));
  // Comparing the whole list also rules out a second button.
  EXPECT_EQ(buttons, QStringList{QStringLiteral("OK")});
}

// The row names become part of the test names, so they must be unique and hold only letters and
// digits.
INSTANTIATE_TEST_SUITE_P(
    Shell, MessageBoxTest,
    ::testing::Values(BoxCase{"ErrorHasTheErrorIcon", word::MessageKind::kError,
                              QMessageBox::Critical},
                      BoxCase{"InformationHasTheInformationIcon", word::MessageKind::kInformation,
                              QMessageBox::Information}),
    [](const ::testing::TestParamInfo<BoxCase>& row) { return row.param.name; });

// A short text makes no box too narrow for its caption: the window manager shows it whole.
TEST(MessageBoxWidth, HoldsTheWholeCaption) {
  int width = 0;
  int caption_width = 0;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    width = box->width();
    // Measures the caption in the font Qt holds for that title bar class, while the box still
    // exists to be asked.
    caption_width = QFontMetrics(QApplication::font("QMdiSubWindowTitleBar"))
                        .horizontalAdvance(box->windowTitle());
    QTest::keyClick(box, Qt::Key_Return);
  });
  // The caption is much longer than the text, so the text alone would not ask for enough width.
  shell::ShowMessageBox(word::MessageKind::kError, "2017 TaLiK FERNO — ошибка запуска программы",
                        "Ошибка при старте.");
  // A caption 300 pixels wide needs a box of at least 420.
  EXPECT_GE(width, caption_width + 120) << "the title bar's buttons need room too";
}

struct QuestionCase {
  const char* name;
  shell::Choices choices;
  Qt::Key key;
  shell::Answer answer;
  // Expected labels in sorted order, because the test sorts what it finds; "&" sorts before
  // Cyrillic letters and marks the access key.
  QStringList buttons;
  friend void PrintTo(const QuestionCase& row, std::ostream* out) { *out << row.name; }
};

class QuestionTest : public ::testing::TestWithParam<QuestionCase> {};

// Works like the message test: the timer's lambda reads the open box and presses the row's key,
// which ends AskQuestion and decides its answer.
TEST_P(QuestionTest, AnswersByTheButtonPressed) {
  QStringList buttons;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    icon = box->icon();
    for (const QAbstractButton* button : box->buttons()) buttons << button->text();
    // The key goes to the box, not to a chosen button, so the row checks which button the box
    // itself ties to Enter or Esc.
    QTest::keyClick(box, GetParam().key);
  });
  EXPECT_EQ(shell::AskQuestion("2017 TaLiK FERNO", "Сохранить изменения в документе «d.docx»?",
                               GetParam().choices),
            GetParam().answer);
  EXPECT_EQ(icon, QMessageBox::Question);
  // Makes the comparison independent of the order in which the box lists its buttons.
  buttons.sort();
  EXPECT_EQ(buttons, GetParam().buttons);
}

// Esc depends on the choices offered: kCancel when there is a cancel button, kNo when there are
// only two buttons.
INSTANTIATE_TEST_SUITE_P(
    Shell, QuestionTest,
    ::testing::Values(
        QuestionCase{"EnterSaysYes",
                     shell::Choices::kYesNoCancel,
                     Qt::Key_Return,
                     shell::Answer::kYes,
                     {QStringLiteral("&Да"), QStringLiteral("&Нет"), QStringLiteral("Отмена")}},
        QuestionCase{"EscCancels",
                     shell::Choices::kYesNoCancel,
                     Qt::Key_Escape,
                     shell::Answer::kCancel,
                     {QStringLiteral("&Да"), QStringLiteral("&Нет"), QStringLiteral("Отмена")}},
        QuestionCase{"EscSaysNoWithoutCancel",
                     shell::Choices::kYesNo,
                     Qt::Key_Escape,
                     shell::Answer::kNo,
                     {QStringLiteral("&Да"), QStringLiteral("&Нет")}}),
    [](const ::testing::TestParamInfo<QuestionCase>& row) { return row.param.name; });

}  // namespace
