// The main window as it stands after its Load: every control's place, caption, tooltip and
// state, the window itself, the focus order.

#include "ui/Form1/Form1.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QtTest/QTest>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "QtTestEnvironment.h"
#include "shell/Platform.h"
#include "ui/Form1/EtchedFrame.h"

namespace {

// A text box's longest text: kNone accepts any length; buttons, labels and frames have none.
constexpr int kNone = 0;
// Must differ from kNone: TypableBoxes uses it to tell controls without text entry from boxes that
// take text of any length.
constexpr int kNotText = -1;

struct ControlRow {
  const char* name;
  // The object name of the direct parent. The position is relative to it, so controls inside fFile
  // and Frame1 count from the frame's corner, not the window's.
  const char* parent;
  int left, top, width, height;  // twips
  const char* caption;
  const char* tooltip;
  bool visible;
  bool enabled;
  bool read_only;
  // The longest text in characters that the user can type, or one of the two constants above.
  int limit;
  friend void PrintTo(const ControlRow& row, std::ostream* out) { *out << row.name; }
};

// clang-format off
const ControlRow kControls[] = {
  {"sTitle", "Form1", 2400, 60, 3510, 210, "Настройка шаблона дипломного проекта", "", true, true, false, kNotText},
  {"fFile", "Form1", 180, 270, 12330, 975, "Файл", "", true, true, false, kNotText},
  {"s00File", "fFile", 150, 285, 885, 210, "Документ:", "", true, true, false, kNotText},
  {"tPath", "fFile", 2220, 195, 7470, 330, "", "Текст, записанный в документе", true, false, true, kNone},
  {"cmdTemp", "fFile", 9750, 195, 1215, 435, "&Новый", "Создать новый документ и настроить", false, true, false, kNotText},
  {"cmdDoc", "fFile", 11010, 195, 1215, 435, "&Открыть", "Открыть существующий для настройки", true, true, false, kNotText},
  {"tFile", "fFile", 150, 555, 9540, 330, "", "", true, true, true, kNone},
  {"sCaption(1)", "Form1", 180, 1395, 2340, 210, "Тема дипломного проекта:", "", true, true, false, kNotText},
  {"tText(1)", "Form1", 180, 1710, 12330, 795, "", "", true, true, false, kNone},
  {"cmdOrfo(1)", "Form1", 180, 2565, 2580, 435, "Проверить орфографию", "Проверить орфографию", true, true, false, kNotText},
  {"cmd171(1)", "Form1", 2775, 2565, 465, 435, "«", "", true, true, false, kNotText},
  {"cmd187(1)", "Form1", 3255, 2565, 465, 435, "»", "", true, true, false, kNotText},
  {"Frame1", "Form1", 180, 3225, 6135, 4815, "Фамилия, имя и отчество через пробел", "", true, true, false, kNotText},
  {"sCaption(2)", "Frame1", 210, 375, 750, 210, "Студент:", "", true, true, false, kNotText},
  {"tText(2)", "Frame1", 210, 645, 5760, 330, "", "", true, true, false, 100},
  {"sCaption(3)", "Frame1", 210, 1095, 1245, 210, "Руководитель:", "", true, true, false, kNotText},
  {"tText(3)", "Frame1", 210, 1365, 5760, 330, "", "", true, true, false, 100},
  {"sCaption(4)", "Frame1", 210, 1815, 960, 210, "Рецензент:", "", true, true, false, kNotText},
  {"tText(4)", "Frame1", 210, 2085, 5760, 330, "", "", true, true, false, 100},
  {"sCaption(5)", "Frame1", 210, 2535, 1125, 210, "Консультант:", "", true, true, false, kNotText},
  {"tText(5)", "Frame1", 210, 2805, 5760, 330, "", "", true, true, false, 100},
  {"sCaption(7)", "Frame1", 210, 3255, 1530, 210, "Нормоконтролер:", "", true, true, false, kNotText},
  {"tText(7)", "Frame1", 210, 3525, 5760, 330, "", "", true, true, false, 100},
  {"sCaption(6)", "Frame1", 210, 3975, 1305, 210, "Зав. кафедрой:", "", true, true, false, kNotText},
  {"tText(6)", "Frame1", 210, 4245, 5760, 330, "", "", true, true, false, 100},
  {"sCaption(8)", "Form1", 6810, 3585, 645, 210, "Группа:", "", true, true, false, kNotText},
  {"tText(8)", "Form1", 6810, 3855, 2685, 330, "", "", true, true, false, 10},
  {"sCaption(9)", "Form1", 6810, 4305, 2235, 210, "Номер студента в списке:", "", true, true, false, kNotText},
  {"tText(9)", "Form1", 6810, 4575, 735, 330, "", "", true, true, false, 2},
  {"sCaption(10)", "Form1", 6810, 5040, 3525, 210, "Год формирования группы (две цифры):", "", true, true, false, kNotText},
  {"tText(10)", "Form1", 6810, 5310, 735, 330, "", "", true, true, false, 2},
  {"sCaption(11)", "Form1", 6825, 5760, 2265, 210, "Год издания (две цифры):", "", true, true, false, kNotText},
  {"tText(11)", "Form1", 6825, 6030, 735, 330, "", "", true, true, false, 2},
  {"sCaption(0)", "Form1", 6810, 7185, 1335, 210, "Код документа:", "", true, true, false, kNotText},
  {"tText(0)", "Form1", 6810, 7470, 2685, 330, "", "", true, true, true, kNone},
  {"cmdSave", "Form1", 10020, 7605, 1215, 435, "&Сохранить", "Сохранить изменения", true, true, false, kNotText},
  {"cmdClose", "Form1", 11280, 7605, 1215, 435, "&Закрыть", "Закрыть программу", true, true, false, kNotText},
};
// clang-format on

QString Caption(const QWidget* widget) {
  // Gives whatever text the control shows, so for a text box it is the content. TextBoxLimitTest
  // uses this to count the typed characters.
  if (const auto* label = qobject_cast<const QLabel*>(widget)) return label->text();
  if (const auto* frame = qobject_cast<const ui::EtchedFrame*>(widget)) return frame->title();
  if (const auto* button = qobject_cast<const QPushButton*>(widget)) return button->text();
  if (const auto* line = qobject_cast<const QLineEdit*>(widget)) return line->text();
  if (const auto* text = qobject_cast<const QPlainTextEdit*>(widget)) return text->toPlainText();
  // No row has this caption, so a control of an unexpected class fails the comparison instead of
  // passing as empty.
  return QStringLiteral("<no caption>");
}

bool IsReadOnly(const QWidget* widget) {
  if (const auto* line = qobject_cast<const QLineEdit*>(widget)) return line->isReadOnly();
  if (const auto* text = qobject_cast<const QPlainTextEdit*>(widget)) return text->isReadOnly();
  // Controls that are not text boxes count as not read-only, which is what their rows say.
  return false;
}

std::string RowName(const ::testing::TestParamInfo<ControlRow>& row) {
  std::string name = row.param.name;
  // Parentheses are not allowed in GoogleTest's parameter names: "sCaption(10)" becomes
  // "sCaption10".
  std::erase_if(name, [](char c) { return c == '(' || c == ')'; });
  return name;
}

// Each row gets its own window, so no row sees what another did to a control.
class Form1LayoutTest : public ::testing::TestWithParam<ControlRow> {
 protected:
  void SetUp() override {
    // isVisible() is true only when the parents are shown as well, so without this every row that
    // expects a visible control would fail.
    form_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form_));
  }

  ui::Form1 form_;
};

TEST_P(Form1LayoutTest, ControlStandsAsLaidOut) {
  const ControlRow& row = GetParam();
  // The search goes through the whole tree below the window, which is how controls inside the
  // frames are found by name alone.
  auto* widget = form_.findChild<QWidget*>(QString::fromUtf8(row.name));
  ASSERT_NE(widget, nullptr);

  EXPECT_EQ(widget->parentWidget()->objectName().toStdString(), row.parent);
  // There are 1440 twips to the inch, so at 96 pixels per inch one pixel is 15 twips. tPath at
  // 2220, 195 with the size 7470 by 330 must stand at 148, 13 with 498 by 22 pixels.
  EXPECT_EQ(widget->geometry(),
            QRect(row.left / 15, row.top / 15, row.width / 15, row.height / 15));
  EXPECT_EQ(Caption(widget).toStdString(), row.caption);
  EXPECT_EQ(widget->toolTip().toStdString(), row.tooltip);
  EXPECT_EQ(widget->isVisible(), row.visible);
  EXPECT_EQ(widget->isEnabled(), row.enabled);
  EXPECT_EQ(IsReadOnly(widget), row.read_only);
  EXPECT_EQ(widget->font().families(), form_.font().families());
  EXPECT_EQ(widget->font().pointSize(), 9);
  // Labels and frames must stay out of the Tab order and must not paint a background of their own
  // over the window's.
  if (qobject_cast<QLabel*>(widget) || qobject_cast<ui::EtchedFrame*>(widget)) {
    EXPECT_EQ(widget->focusPolicy(), Qt::NoFocus);
    EXPECT_FALSE(widget->autoFillBackground());
  }
}

INSTANTIATE_TEST_SUITE_P(Form1, Form1LayoutTest, ::testing::ValuesIn(kControls), RowName);

// The text boxes one can type into.
std::vector<ControlRow> TypableBoxes() {
  std::vector<ControlRow> rows;
  for (const ControlRow& row : kControls) {
    // Leaves the fields tText(1) to tText(11). The folder, file and code boxes drop out because
    // they are read-only, although they have a length entry.
    if (row.limit != kNotText && !row.read_only && row.enabled) rows.push_back(row);
  }
  return rows;
}

using TextBoxLimitTest = Form1LayoutTest;

// The limit as the user meets it: as many typed characters as the limit, and no more.
TEST_P(TextBoxLimitTest, TakesTypedTextUpToItsLimit) {
  const ControlRow& row = GetParam();
  auto* widget = form_.findChild<QWidget*>(QString::fromUtf8(row.name));
  ASSERT_NE(widget, nullptr);
  // One character more than the limit shows the cut: the group is sent 11 and keeps 10. A box
  // without a limit is sent 150, above the largest limit in the table. The digit 7 passes the key
  // filters of the number, year and group fields.
  const int typed = row.limit == kNone ? 150 : row.limit + 1;
  for (int i = 0; i < typed; ++i) QTest::keyClick(widget, Qt::Key_7);
  EXPECT_EQ(Caption(widget).size(), row.limit == kNone ? typed : row.limit);
}

// The alias reuses the fixture under a second suite name, so these tests run on the typable boxes
// alone and not on the whole table.
INSTANTIATE_TEST_SUITE_P(Form1, TextBoxLimitTest, ::testing::ValuesIn(TypableBoxes()), RowName);

TEST(Form1WindowTest, IsAFixedDialogFrameCentredWithItsOwnCaptionAndIcon) {
  ui::Form1 form;
  EXPECT_EQ(form.size(), QSize(846, 557));
  // Equal minimum and maximum sizes are what keep the user from resizing the window.
  EXPECT_EQ(form.minimumSize(), form.maximumSize());
  const Qt::WindowFlags flags = form.windowFlags();
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_TRUE(flags & Qt::WindowTitleHint);
  EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  EXPECT_EQ(form.windowTitle(), QStringLiteral("2015 TaLiK FERNO"));

  // Moves a rectangle of the window's size by the same integer arithmetic Qt uses for centres. The
  // form is not shown in this test, so pos() is the place it chose itself, before a window manager
  // could move it.
  QRect centred(QPoint(0, 0), QSize(846, 557));
  centred.moveCenter(QGuiApplication::primaryScreen()->availableGeometry().center());
  EXPECT_EQ(form.pos(), centred.topLeft());

  const QList<QSize> sizes = form.windowIcon().availableSizes();
  EXPECT_TRUE(sizes.contains(QSize(32, 32)));
  EXPECT_TRUE(sizes.contains(QSize(16, 16)));
  EXPECT_FALSE(form.windowIcon().pixmap(32, 32).toImage().isNull());
}

TEST(Form1WindowTest, FontIsTahomaNinePointsWithItsFallbacks) {
  ui::Form1 form;
  // The order counts: Qt takes the first family in the list that is installed.
  EXPECT_EQ(form.font().families(),
            (QStringList{QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans"),
                         QStringLiteral("DejaVu Sans")}));
  EXPECT_TRUE(shell::CaptionsFit(form));
  // The outcome depends on the machine. With this Tahoma file present the nominal size must hold;
  // without it a wider fallback may have been shrunk, so the size is only bounded from above. The
  // captions must fit either way.
  if (QFileInfo::exists(QStringLiteral("/usr/share/wine/fonts/tahoma.ttf"))) {
    EXPECT_EQ(QFontInfo(form.font()).family(), QStringLiteral("Tahoma"));
    EXPECT_EQ(form.font().pointSize(), 9) << "the sizes are Tahoma's: nothing to shrink";
  } else {
    EXPECT_LE(form.font().pointSizeF(), 9.0);
  }
}

// With a font wider than Tahoma in its place (DejaVu Sans, all a bare system may have) the
// captions would be cut («Руководител»): the font shrinks until each fits its control.
TEST(Form1WindowTest, NoCaptionIsCutInAWiderFont) {
  for (const int points : {9, 11}) {
    SCOPED_TRACE(points);
    ui::Form1 form;
    QFont wide(QStringLiteral("DejaVu Sans"));
    wide.setPointSize(points);
    // Setting the font on the window passes it on to the controls that take theirs from it, which
    // recreates the cut captions.
    form.setFont(wide);
    // Checks the premise: if the wide font fitted already, the checks after FitFont would prove
    // nothing about shrinking.
    EXPECT_FALSE(shell::CaptionsFit(form)) << "DejaVu Sans fits as it stands: no test";
    shell::FitFont(form, wide);
    EXPECT_TRUE(shell::CaptionsFit(form));
    EXPECT_LT(form.font().pointSizeF(), points);
    // The lower bound keeps the captions legible; shrinking without end would also make them fit.
    EXPECT_GE(form.font().pointSizeF(), 6.0);
    // Index 3 is the caption «Руководитель:», the one quoted above as cut. Its text is measured
    // here directly, as a check that does not depend on CaptionsFit.
    const auto* student = form.sCaption(3);
    EXPECT_GE(student->contentsRect().width(),
              QFontMetrics(student->font()).horizontalAdvance(student->text()));
  }
}

TEST(Form1WindowTest, PathAndCodeBoxesHaveTheirColours) {
  ui::Form1 form;
  const QPalette window = form.palette();
  const QPalette path = form.tPath()->palette();
  // The folder box is disabled, so the colour of its Disabled group is the one on screen.
  EXPECT_EQ(path.color(QPalette::Disabled, QPalette::Base),
            window.color(QPalette::Active, QPalette::Midlight));
  const QPalette code = form.tText(0)->palette();
  // The code box is enabled, so both groups matter: its colours must not change when the window
  // stops being the active one.
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
    EXPECT_EQ(code.color(group, QPalette::Base), window.color(QPalette::Active, QPalette::Button));
    EXPECT_EQ(code.color(group, QPalette::Text),
              window.color(QPalette::Active, QPalette::ButtonText));
  }
}

// WCAG's contrast ratio of two colours, from 1 to 21.
double ContrastRatio(const QColor& a, const QColor& b) {
  const auto luminance = [](const QColor& c) {
    const auto linear = [](double v) {
      // Undoes the sRGB gamma curve: near black it is a straight line, above that a power
      // function. The channels have to be linear before they can be weighted and added.
      return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    // The weights add up to 1, so white has luminance 1 and black 0. With 0.05 added to each, the
    // ratio is 1.05 / 0.05 = 21, the upper end of the range.
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
  };
  const double x = luminance(a) + 0.05;
  const double y = luminance(b) + 0.05;
  // Dividing the larger by the smaller makes the order of the arguments irrelevant.
  return std::max(x, y) / std::min(x, y);
}

// The folder box stays disabled, as laid out, yet its text reads: at least 4.5:1 against its
// background, in every palette the window may get; and a folder the box cuts shows whole in
// its tooltip.
TEST(Form1WindowTest, TheDisabledFolderBoxIsReadableAndShowsACutFolderInItsTooltip) {
  ui::Form1 form;
  // The colours below come from the Disabled group, which is what the user sees only while the box
  // is disabled.
  ASSERT_FALSE(form.tPath()->isEnabled());
  const QPalette path = form.tPath()->palette();
  EXPECT_GE(ContrastRatio(path.color(QPalette::Disabled, QPalette::Text),
                          path.color(QPalette::Disabled, QPalette::Base)),
            4.5);

  form.SetPathAndFile(QStringLiteral("/home/u/"), QStringLiteral("d.docx"));
  // A folder that fits leaves the tooltip as laid out; only a cut one replaces it.
  EXPECT_EQ(form.tPath()->toolTip(), QStringLiteral("Текст, записанный в документе"));
  const QString deep = QStringLiteral(
      "/home/student/Документы/Дипломы 2026/Группа 1ПО-21Д/Петров Пётр Петрович/черновики/"
      "последняя версия/");
  form.SetPathAndFile(deep, QStringLiteral("d.docx"));
  EXPECT_EQ(form.tPath()->toolTip(), deep);
}

TEST(Form1WindowTest, LoadSetsTheGuillemetsAndNoDocumentAndLeavesTheRestEmpty) {
  ui::Form1 form;
  EXPECT_EQ(form.cmd171(1)->text(), QString(QChar(0x00AB)));
  EXPECT_EQ(form.cmd187(1)->text(), QString(QChar(0x00BB)));
  EXPECT_TRUE(form.NoDocument());
  EXPECT_FALSE(form.TemplateMode());
  EXPECT_FALSE(form.DocWasOpen());
  // Includes the code, index 0: loading alone does not compute it.
  for (int index = 0; index < 12; ++index) EXPECT_TRUE(form.FieldText(index).isEmpty()) << index;
  // Enabled although the topic is empty, because the rule that turns it off runs on a change of
  // the text and loading makes none.
  EXPECT_TRUE(form.cmdOrfo(1)->isEnabled());
  for (auto* button : form.findChildren<QPushButton*>()) {
    // A default button would be pressed by Enter in a single-line field.
    EXPECT_FALSE(button->isDefault()) << button->objectName().toStdString();
  }
}

TEST(Form1TabOrderTest, FocusStartsInTheFileBoxAndTabFollowsTheScreen) {
  ui::Form1 form;
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  // The focus widget is dereferenced next, so a null pointer has to end the test here.
  ASSERT_NE(QApplication::focusWidget(), nullptr);
  EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("tFile"));

  // The order follows the positions, not the indexes: tText(7) stands above tText(6). The hidden
  // cmdTemp and the disabled tPath are skipped, and the list ends with tFile, which closes the
  // circle after 19 presses.
  const QStringList expected{"tText(1)",  "tText(2)", "tText(3)", "tText(4)",   "tText(5)",
                             "tText(7)",  "tText(6)", "tText(8)", "tText(9)",   "tText(10)",
                             "tText(11)", "tText(0)", "cmdDoc",   "cmdOrfo(1)", "cmd171(1)",
                             "cmd187(1)", "cmdSave",  "cmdClose", "tFile"};
  QStringList visited;
  for (qsizetype i = 0; i < expected.size(); ++i) {
    // The key goes to whichever widget has the focus now, so each press continues from where the
    // last one led. It must leave the multi-line topic too instead of typing a tab there.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    visited.append(QApplication::focusWidget()->objectName());
  }
  EXPECT_EQ(visited, expected);
}

}  // namespace
