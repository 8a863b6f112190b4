#include "shell/MessageBox.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>
#include <QString>

#include "shell/QtText.h"

namespace shell {
namespace {

// Room for the window manager's icon and buttons beside a caption.
constexpr int kTitleBarAllowance = 140;

// Widens box so that the window manager has room for its whole caption: a short text
// ("Ошибка при старте.") would otherwise make a box narrower than its title.
void FitCaption(QMessageBox& box) {
  auto* layout = qobject_cast<QGridLayout*>(box.layout());
  if (layout == nullptr) return;
  const QFont title_font = QApplication::font("QMdiSubWindowTitleBar");
  const int width =
      QFontMetrics(title_font).horizontalAdvance(box.windowTitle()) + kTitleBarAllowance;
  layout->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                  layout->rowCount(), 0, 1, layout->columnCount());
}

}  // namespace

void ShowMessageBox(word::MessageKind kind, std::string_view caption, std::string_view text) {
  const QMessageBox::Icon icon =
      kind == word::MessageKind::kError ? QMessageBox::Critical : QMessageBox::Information;
  QMessageBox box(icon, ToQString(caption), ToQString(text), QMessageBox::Ok,
                  QApplication::activeWindow());
  FitCaption(box);
  box.exec();
}

Answer AskQuestion(std::string_view caption, std::string_view text, Choices choices) {
  QMessageBox box(QMessageBox::Question, ToQString(caption), ToQString(text), QMessageBox::NoButton,
                  QApplication::activeWindow());
  QPushButton* yes = box.addButton(QStringLiteral("&Да"), QMessageBox::YesRole);
  QPushButton* no = box.addButton(QStringLiteral("&Нет"), QMessageBox::NoRole);
  QPushButton* cancel = choices == Choices::kYesNoCancel
                            ? box.addButton(QStringLiteral("Отмена"), QMessageBox::RejectRole)
                            : nullptr;
  box.setDefaultButton(yes);
  box.setEscapeButton(cancel != nullptr ? cancel : no);
  FitCaption(box);
  box.exec();
  if (box.clickedButton() == yes) return Answer::kYes;
  if (box.clickedButton() == no) return Answer::kNo;
  return cancel != nullptr ? Answer::kCancel : Answer::kNo;
}

}  // namespace shell
