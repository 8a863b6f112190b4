/*
 * Gives the tests a QApplication that lives from before the first test until after the last, and
 * drives the modal window from inside its own event loop. A global gtest environment registers
 * itself during static initialisation, sets the platform variables, creates the application and
 * then applies fonts and locale. Tests queue their user actions with WhenShown before they open
 * the window, because the opening call blocks.
 */
#include "OrfoQtEnvironment.h"

#include <gtest/gtest.h>

#include <memory>

#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLocale>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "ui/dlgOrfo/dlgOrfo.h"

namespace orfo_test {
namespace {

class QtEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override {
    // QApplication reads the platform while it is constructed, so both variables are set before
    // it.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    runtime_ = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(runtime_->isValid());
    // Qt expects a runtime directory that only its owner can access.
    QFile::setPermissions(runtime_->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime_->path().toUtf8());
    application_ = std::make_unique<QApplication>(argc_, argv_);
    PrepareLikeTheProgram();
  }
  void TearDown() override {
    // The application goes first, while its runtime directory still exists.
    application_.reset();
    runtime_.reset();
  }

 private:
  // QApplication keeps references to argc and argv, so they are members that live as long as it
  // does.
  int argc_ = 1;
  char name_[16] = "orfo-test";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QTemporaryDir> runtime_;
  std::unique_ptr<QApplication> application_;
};

// gtest takes ownership of the environment and deletes it.
[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace

void PrepareLikeTheProgram() {
  const QDir wine_fonts(QStringLiteral("/usr/share/wine/fonts"));
  for (const QString& file : wine_fonts.entryList({QStringLiteral("tahoma*.ttf")}, QDir::Files)) {
    (void)QFontDatabase::addApplicationFont(wine_fonts.filePath(file));
  }
  QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
  QFont font;
  font.setFamilies(
      {QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
  font.setPointSize(9);
  QApplication::setFont(font);
}

void WhenShown(std::function<void(orfo::dlgOrfo&)> user) {
  // The zero timer fires only once an event loop runs, which here is the loop of the modal window.
  QTimer::singleShot(0, [user = std::move(user)] {
    auto* dialog = qobject_cast<orfo::dlgOrfo*>(QApplication::activeModalWidget());
    if (dialog == nullptr) {
      ADD_FAILURE() << "no spell-check window is shown modally";
      return;
    }
    dialog->activateWindow();
    (void)QTest::qWaitForWindowActive(dialog);
    user(*dialog);
    // A window left open would keep its caller blocked and hang the run, so it is cancelled after
    // the failure is recorded.
    if (dialog->isVisible()) {
      ADD_FAILURE() << "the window was left open";
      dialog->cmdCancel()->click();
    }
  });
}

void TypeText(QWidget* widget, const QString& text) {
  for (const QChar character : text) {
    // Only the space gets a key code; other characters travel as the event's text with key 0.
    const int key = character == QLatin1Char(' ') ? Qt::Key_Space : 0;
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(character));
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(character));
    QApplication::sendEvent(widget, &release);
  }
}

}  // namespace orfo_test
