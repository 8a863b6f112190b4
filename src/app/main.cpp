// titlepage: the desktop program. Everything after start-up happens in the main window; a
// document named on the command line is opened first, as if chosen in the open-file dialog.

#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QApplication>
#include <QDesktopServices>
#include <QTimer>
#include <QUrl>

#include "app/CommandLine.h"
#include "app/Controller.h"
#include "app/TerminationSignals.h"
#include "backends/ProgramProvider.h"
#include "shell/MessageBox.h"
#include "shell/Module1.h"
#include "shell/Platform.h"
#include "shell/QtText.h"
#include "speller/Speller.h"
#include "ui/Form1/Form1.h"
#include "word/BackendChoice.h"

namespace {

// The documents' provider as the window uses it: the embedded engine (spelling from the
// shared dictionaries, a document made from a template handed to the desktop's default
// program for its files) and, where built, LibreOffice for documents open in the user's
// LibreOffice, for .doc/.dot and for a template's new document, which is handed over in the
// user's LibreOffice; its one-time notice about a rewritten file is a message.
std::shared_ptr<word::Provider> MakeProvider(const std::shared_ptr<bool>& declined) {
  engine::EngineOptions options;
  options.speller_factory = speller::SharedSpeller;
  options.hand_over = [](const std::string& path) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(shell::ToQString(path)));
  };
  // A lock that may no longer hold: the user decides, knowing whose it is.
  // «Нет» is remembered: the refusal that follows would only repeat the question.
  options.open_over_lock = [declined](const engine::LockConflict& conflict) {
    const std::string question = conflict.Refusal(conflict.document_name, {}).description +
                                 "\r\n\r\nОткрыть документ всё равно?";
    const bool open = shell::AskQuestion(word::kApplicationTitle, question,
                                         shell::Choices::kYesNo) == shell::Answer::kYes;
    *declined = !open;
    return open;
  };
  backends::OfficeWiring office;
  // A template's new document goes to the user's LibreOffice, shown there at the hand-over.
  office.hand_over_templates = true;
  office.notice = [](const std::string& text) {
    shell::ShowMessageBox(word::MessageKind::kInformation, word::kApplicationTitle, text);
  };
  maps::MapSources sources;
  sources.folders = maps::DefaultMapFolders();
  return backends::MakeProgramProvider(std::move(options), std::move(office), std::move(sources));
}

// Loading the dictionaries takes a tenth of a second: do it in the background once the
// window is up, so that the first spell check opens at once.
constexpr int kPreloadDelayMilliseconds = 300;

std::vector<std::string> Arguments(int argc, char* argv[]) {
  return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
}

// Prints the help or version text; true when the program ends with that.
bool PrintedAndDone(const app::CommandLine& command_line) {
  if (command_line.action == app::CommandLineAction::kHelp) std::cout << app::HelpText();
  if (command_line.action == app::CommandLineAction::kVersion) std::cout << app::VersionText();
  return command_line.action == app::CommandLineAction::kHelp ||
         command_line.action == app::CommandLineAction::kVersion;
}

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

void PrintRefusal(const app::Refusal& refusal) {
  std::cerr << "titlepage: " << refusal.message << "\n";
  if (refusal.exit_code == app::kUsageExitCode) std::cerr << "Справка: titlepage --help\n";
}

// Qt ends the program (abort, exit code 134) with its own advice to reinstall when no window
// system can be reached; while the application starts, that end is ours instead.
void OnQtStartMessage(QtMsgType type, const QMessageLogContext& context, const QString& text);
QtMessageHandler g_previous_handler = nullptr;

void OnQtStartMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type != QtFatalMsg) {
    // "Could not load the Qt platform plugin even though it was found" blames the package;
    // the display that could not be reached is said before it, and our line after.
    const bool plugin_blame =
        context.category != nullptr && std::string_view(context.category) == "qt.qpa.plugin";
    if (!plugin_blame && g_previous_handler != nullptr) g_previous_handler(type, context, text);
    return;
  }
  const std::string display = Environment("DISPLAY");
  std::cerr << "titlepage: не удалось открыть окно: нет связи с графическим сеансом"
            << (display.empty() ? std::string() : " (DISPLAY=" + display + ")")
            << "; без окна с документами работает titlepage-cli\n";
  std::_Exit(app::kNoWindowExitCode);
}

// The application, made while Qt's fatal start-up message is ours.
std::unique_ptr<QApplication> StartApplication(int& argc, char* argv[]) {
  g_previous_handler = qInstallMessageHandler(OnQtStartMessage);
  auto application = std::make_unique<QApplication>(argc, argv);
  qInstallMessageHandler(g_previous_handler);
  return application;
}

// Ends a command line that cannot start the window: on standard error, and in a message box
// too when asked and a display may be there.
int Refuse(int& argc, char* argv[], const app::CommandLine& command_line,
           const app::Refusal& refusal, bool display_possible) {
  PrintRefusal(refusal);
  if (command_line.errors == app::ErrorReport::kAlsoMessageBox && display_possible) {
    const std::unique_ptr<QApplication> application = StartApplication(argc, argv);
    shell::PrepareApplication(*application);
    std::string text = refusal.message;
    if (refusal.exit_code == app::kUsageExitCode) text += "\r\n\r\nСправка: titlepage --help";
    shell::ShowMessageBox(word::MessageKind::kError, word::kApplicationTitle, text);
  }
  return refusal.exit_code;
}

}  // namespace

int main(int argc, char* argv[]) {
  // The command line is checked before Qt looks for a display: --help, --version and a wrong
  // command line need none.
  const std::vector<std::string> arguments = Arguments(argc, argv);
  const app::CommandLine command_line = app::ParseCommandLine(arguments);
  if (PrintedAndDone(command_line)) return 0;
  const std::optional<app::Refusal> no_display = app::NoDisplayRefusal(arguments, Environment);
  if (const std::optional<app::Refusal> refusal = app::RefusalOf(command_line)) {
    return Refuse(argc, argv, command_line, *refusal, !no_display.has_value());
  }
  if (no_display) {
    PrintRefusal(*no_display);
    return no_display->exit_code;
  }
  // Qt takes its own options (-platform, -display, ...) out of argv; the file name stays the
  // bytes it was, so that a name in another encoding still names its file.
  const std::unique_ptr<QApplication> started_application = StartApplication(argc, argv);
  QApplication& application = *started_application;
  shell::PrepareApplication(application);
  QApplication::setWindowIcon(ui::Form1::WindowIcon());
  // The installed desktop entry: Wayland desktops take the window's icon and name from it.
  QGuiApplication::setDesktopFileName(QStringLiteral("ru.titlepage.Titlepage"));

  shell::Module1 module1(shell::DefaultServices());
  const auto declined = std::make_shared<bool>(false);
  app::Controller controller(module1.Context(), MakeProvider(declined), shell::ShowMessageBox);
  controller.SetDeclinedQuestion([declined] { return std::exchange(*declined, false); });
  controller.SetQuestionSink([](std::string_view caption, std::string_view text) {
    return shell::AskQuestion(caption, text, shell::Choices::kYesNoCancel);
  });
  // Ends the window as a signal or the session's end does: no question holds it up.
  const auto close_for_exit = [](QWidget* window) {
    if (auto* form = qobject_cast<ui::Form1*>(window)) {
      form->CloseForExit();
    } else {
      window->close();
    }
  };
  // Installed before start-up, so that a signal during it is not fatal either: it ends the
  // program once the event loop runs (the start-up message box included).
  app::RunOnTerminationSignals(&application, [&module1, close_for_exit] {
    if (QWidget* window = module1.Window()) {
      close_for_exit(window);
    } else {
      QCoreApplication::exit(1);
    }
  });
  ui::Form1* main_window = nullptr;
  const bool started =
      module1.Main([&controller, &main_window](shell::AppContext& /*context*/,
                                               shell::Module1::UnloadHandler unload) {
        auto form = std::make_unique<ui::Form1>();
        controller.Attach(*form);
        form->GetHooks().Unload = std::move(unload);
        main_window = form.get();
        return form;
      });
  if (!started) return 1;
  if (main_window != nullptr) {
    // Once the event loop runs, as a click on «Открыть» (or the hidden «Новый») would.
    const ui::OpenKind kind = command_line.role == app::FileRole::kTemplate
                                  ? ui::OpenKind::kTemplate
                                  : ui::OpenKind::kDocument;
    if (!command_line.file.empty()) {
      QTimer::singleShot(
          0, main_window,
          [&controller, main_window, kind, chosen = app::ChoiceOfPath(command_line.file)] {
            controller.OpenChosen(*main_window, chosen, kind);
          });
    } else if (kind == ui::OpenKind::kTemplate) {
      QTimer::singleShot(0, main_window, [&controller, main_window, kind] {
        controller.OpenDocumentOrTemplate(*main_window, kind);
      });
    }
  }
  QTimer::singleShot(kPreloadDelayMilliseconds, [] { speller::PreloadSharedSpeller(); });
  const int exit_code = QApplication::exec();
  // A window still loaded when the event loop ends (the session quit the application) is
  // unloaded now, while the controller that releases its document is still alive.
  if (QWidget* window = module1.Window()) close_for_exit(window);
  return exit_code;
}
