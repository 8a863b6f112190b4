// The spell-check window on a real X server (Xvfb), over the system's dictionaries, with a
// misspelled topic and the suggestions of its first word shown; the screenshot goes to the
// build folder as spell-check.png.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFontDatabase>
#include <QListWidget>
#include <QPalette>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "engine/EmbeddedProvider.h"
#include "speller/Speller.h"
#include "ui/dlgOrfo/SpellCheckText.h"
#include "ui/dlgOrfo/dlgOrfo.h"

extern char** environ;

namespace {

// Starts a program found on PATH with the argument vector; its pid, or -1.
pid_t Start(const std::vector<std::string>& arguments, posix_spawn_file_actions_t* actions) {
  // The pointers borrow the strings of arguments, which outlive the call. posix_spawnp takes
  // non-const char pointers, hence the cast, and needs the null at the end.
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], actions, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

// Gives the exit code of a normal end, and -1 when the process died by a signal or could not be
// waited for. It blocks until the process ends.
int Wait(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// An Xvfb of our own on a display it picks free itself; stopped by its pid.
class VirtualScreen {
 public:
  VirtualScreen() {
    int pipe_ends[2];
    // Leaves pid_ at -1 and the display empty, which the destructor and the test both recognise.
    if (pipe(pipe_ends) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child needs just the write end, on which Xvfb reports its display number.
    posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
    pid_ = Start({"Xvfb", "-displayfd", std::to_string(pipe_ends[1]), "-noreset", "-nolisten",
                  "tcp", "-screen", "0", "800x600x24"},
                 &actions);
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to drop its copy of the write end. Otherwise the read below would never see
    // end of file if Xvfb died without writing, and the test would hang.
    close(pipe_ends[1]);
    std::string number;
    char character = 0;
    // Xvfb writes the number and a newline once it is ready, so this also waits for start-up.
    // "99\n" gives the display ":99"; end of file before any digit leaves it empty.
    while (pid_ > 0 && read(pipe_ends[0], &character, 1) == 1 && character != '\n') {
      number += character;
    }
    close(pipe_ends[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  // After the signal the process is waited for, so no zombie stays behind.
  ~VirtualScreen() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    (void)Wait(pid_);
  }
  // A copy would signal and wait for the same pid a second time.
  VirtualScreen(const VirtualScreen&) = delete;
  VirtualScreen& operator=(const VirtualScreen&) = delete;

  // ":N", or "" when Xvfb did not start.
  const std::string& Display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

void UseTheProgramsFont() {
  const QDir wine_fonts(QStringLiteral("/usr/share/wine/fonts"));
  for (const QString& file : wine_fonts.entryList({QStringLiteral("tahoma*.ttf")}, QDir::Files)) {
    (void)QFontDatabase::addApplicationFont(wine_fonts.filePath(file));
  }
  QFont font;
  font.setFamilies(
      {QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
  font.setPointSize(9);
  QApplication::setFont(font);
}

// Counts the paint events of the widget it watches.
class PaintCounter final : public QObject {
 public:
  int count = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Only counts; the base class returns false, so the event still reaches the widget and it is
    // painted.
    if (event->type() == QEvent::Paint) ++count;
    return QObject::eventFilter(watched, event);
  }
};

TEST(SpellCheckScreenshotTest, ShowsAMisspelledTopicWithSuggestions) {
  // Declared before the application so that it is destroyed after it: Qt has to close its
  // connection while the X server still runs.
  VirtualScreen screen;
  ASSERT_FALSE(screen.Display().empty()) << "Xvfb did not start";
  // Both variables are read when the QApplication is constructed, so they have to be set earlier.
  setenv("DISPLAY", screen.Display().c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  const auto speller = speller::SharedSpeller();
  ASSERT_NE(speller, nullptr) << "hunspell-ru and hunspell-en-us are not installed";

  int argc = 1;
  char name[] = "orfo-screenshot";
  char* argv[] = {name, nullptr};
  QApplication application(argc, argv);
  UseTheProgramsFont();

  QWidget owner;
  owner.setWindowTitle(QStringLiteral("2017 TaLiK FERNO"));
  owner.setGeometry(80, 60, 640, 480);
  QPalette darker = owner.palette();  // windows take no palette from their owner
  darker.setColor(QPalette::Window, QColor(0x5a, 0x6e, 0x8c));
  owner.setPalette(darker);
  owner.setAutoFillBackground(true);
  owner.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));

  const std::string shot = std::string(TITLEPAGE_BINARY_DIR) + "/spell-check.png";
  // An image from an earlier run would satisfy the existence check at the end.
  std::filesystem::remove(shot);
  // Stays -1, and so fails the test, when the callback returns early or never reaches the capture.
  int import_status = -1;
  // Queued now because SpellCheckText below blocks in the modal loop, where the timer fires. The
  // reference captures hold since these locals live until that call has returned.
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<orfo::dlgOrfo*>(QApplication::activeModalWidget());
    if (dialog == nullptr) {
      ADD_FAILURE() << "the window is not shown";
      return;
    }
    (void)QTest::qWaitForWindowExposed(dialog);
    QListWidget* words = dialog->List1();
    PaintCounter suggestions_painted;
    // Views paint on their viewport, so the filter goes there and not on the list. It is installed
    // before the click so that no paint is missed; on leaving the callback the counter is
    // destroyed and Qt drops the filter.
    dialog->List2()->viewport()->installEventFilter(&suggestions_painted);
    if (words->count() > 0) {
      QListWidgetItem* first = words->item(0);
      // A click at the centre of the item's rectangle, in viewport coordinates, selects the word
      // as a user would, and that fills List2.
      QTest::mouseClick(words->viewport(), Qt::LeftButton, {},
                        words->visualItemRect(first).center());
    }
    // The picture is taken once the suggestions for the selected word are on the screen.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return dialog->List2()->count() > 0 && suggestions_painted.count > 0; }, 5000))
        << "no suggestions were painted";
    // Handles what is still pending before the capture, because waiting for import blocks this
    // event loop and nothing is redrawn meanwhile.
    QCoreApplication::processEvents();
    const pid_t import = Start({"import", "-window", "root", shot}, nullptr);
    import_status = import > 0 ? Wait(import) : -1;
    // Ends the modal loop, so SpellCheckText returns; a cancelled check gives the empty string
    // expected below.
    dialog->cmdCancel()->click();
  });

  engine::EngineOptions options;
  options.speller_factory = speller::SharedSpeller;
  engine::EmbeddedProvider provider(options);
  const std::string result = orfo::SpellCheckText(
      provider, &owner, "Разроботка информационой системы учёта для предприятия", {});
  EXPECT_EQ(result, "");
  EXPECT_EQ(import_status, 0) << "import (imagemagick) failed";
  // Fatal, because file_size would throw for a file that does not exist.
  ASSERT_TRUE(std::filesystem::exists(shot));
  EXPECT_GT(std::filesystem::file_size(shot), 1000u);
}

}  // namespace
