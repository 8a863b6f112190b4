#include "shell/MessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QString>

#include "shell/QtText.h"

namespace shell {

void ShowMessageBox(word::MessageKind kind, std::string_view caption, std::string_view text) {
  const QMessageBox::Icon icon =
      kind == word::MessageKind::kError ? QMessageBox::Critical : QMessageBox::Information;
  QMessageBox box(icon, ToQString(caption), ToQString(text), QMessageBox::Ok,
                  QApplication::activeWindow());
  box.exec();
}

}  // namespace shell
