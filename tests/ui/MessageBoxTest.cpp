// The default message sink: a modal box with the kind's icon, the caption, the text and OK.

#include "shell/MessageBox.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

#include "QtTestEnvironment.h"

namespace {

struct BoxCase {
  const char* name;
  word::MessageKind kind;
  QMessageBox::Icon icon;
  friend void PrintTo(const BoxCase& row, std::ostream* out) { *out << row.name; }
};

class MessageBoxTest : public ::testing::TestWithParam<BoxCase> {};

TEST_P(MessageBoxTest, ShowsIconCaptionTextAndOneOkButton) {
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QString caption;
  QString text;
  QStringList buttons;  // their texts: the buttons go with the box
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    icon = box->icon();
    caption = box->windowTitle();
    text = box->text();
    for (const QAbstractButton* button : box->buttons()) buttons << button->text();
    QTest::keyClick(box, Qt::Key_Return);  // OK
  });

  shell::ShowMessageBox(GetParam().kind, "2017 TaLiK FERNO",
                        "Возникла ошибка при чтении документа: 7001.\r\nФайл не найден.");

  EXPECT_EQ(icon, GetParam().icon);
  EXPECT_EQ(caption, QStringLiteral("2017 TaLiK FERNO"));
  EXPECT_EQ(text, QStringLiteral("Возникла ошибка при чтении документа: 7001.\r\nФайл не найден."));
  EXPECT_EQ(buttons, QStringList{QStringLiteral("OK")});
}

INSTANTIATE_TEST_SUITE_P(
    Shell, MessageBoxTest,
    ::testing::Values(BoxCase{"ErrorHasTheErrorIcon", word::MessageKind::kError,
                              QMessageBox::Critical},
                      BoxCase{"InformationHasTheInformationIcon", word::MessageKind::kInformation,
                              QMessageBox::Information}),
    [](const ::testing::TestParamInfo<BoxCase>& row) { return row.param.name; });

}  // namespace
