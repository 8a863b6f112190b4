// What a screen reader hears for each control of the main window: the name Qt's accessibility
// gives it (its own accessible name, else the caption of the label whose buddy it is), asked
// through QAccessible as the AT-SPI bridge asks it.

#include <gtest/gtest.h>

#include <string>

#include <QAccessible>
#include <QAccessibleInterface>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "QtTestEnvironment.h"
#include "ui/Form1/Form1.h"

namespace {

std::string AccessibleName(QWidget* widget) {
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
  if (accessible == nullptr) return "(no accessible interface)";
  return accessible->text(QAccessible::Name).toStdString();
}

struct NameRow {
  const char* name;
  const char* control;  // the object name
  const char* spoken;
};

void PrintTo(const NameRow& row, std::ostream* out) { *out << row.name; }

class Form1AccessibleNameTest : public ::testing::TestWithParam<NameRow> {
 protected:
  ui::Form1 form_;
};

TEST_P(Form1AccessibleNameTest, TheControlIsNamedAsItsCaptionSays) {
  const NameRow& row = GetParam();
  auto* control = form_.findChild<QWidget*>(QString::fromUtf8(row.control));
  ASSERT_NE(control, nullptr) << row.control;
  EXPECT_EQ(AccessibleName(control), row.spoken);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Form1, Form1AccessibleNameTest, ::testing::Values(
    NameRow{"Folder", "tPath", "Папка документа"},
    NameRow{"File", "tFile", "Документ"},
    NameRow{"Topic", "tText(1)", "Тема дипломного проекта:"},
    NameRow{"Student", "tText(2)", "Студент:"},
    NameRow{"Supervisor", "tText(3)", "Руководитель:"},
    NameRow{"Reviewer", "tText(4)", "Рецензент:"},
    NameRow{"Consultant", "tText(5)", "Консультант:"},
    NameRow{"HeadOfDepartment", "tText(6)", "Зав. кафедрой:"},
    NameRow{"StandardsInspector", "tText(7)", "Нормоконтролер:"},
    NameRow{"Group", "tText(8)", "Группа:"},
    NameRow{"Number", "tText(9)", "Номер студента в списке:"},
    NameRow{"EntryYear", "tText(10)", "Год формирования группы (две цифры):"},
    NameRow{"IssueYear", "tText(11)", "Год издания (две цифры):"},
    NameRow{"Code", "tText(0)", "Код документа:"},
    NameRow{"FileFrame", "fFile", "Файл"},
    NameRow{"NamesFrame", "Frame1", "Фамилия, имя и отчество через пробел"},
    NameRow{"OpeningGuillemet", "cmd171(1)", "Вставить открывающую кавычку «"},
    NameRow{"ClosingGuillemet", "cmd187(1)", "Вставить закрывающую кавычку »"},
    NameRow{"Save", "cmdSave", "Сохранить"}),
    [](const ::testing::TestParamInfo<NameRow>& row) { return row.param.name; });
// clang-format on

// Whatever is added later: every control that takes the focus, and every frame, has a name.
TEST(Form1AccessibleNamesTest, NoControlIsNameless) {
  ui::Form1 form;
  for (QWidget* widget : form.findChildren<QWidget*>()) {
    const bool control = widget->focusPolicy() != Qt::NoFocus || qobject_cast<QLineEdit*>(widget);
    if (!control || widget->parentWidget() == nullptr) continue;
    if (qobject_cast<QLabel*>(widget) != nullptr) continue;
    if (widget->objectName().startsWith(QStringLiteral("qt_"))) continue;  // Qt's own parts
    EXPECT_NE(AccessibleName(widget), "") << widget->objectName().toStdString();
  }
}

}  // namespace
