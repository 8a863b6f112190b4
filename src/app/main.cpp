// titlepage: the desktop program. Everything after start-up happens in the main window; a
// document named on the command line is opened first, as if chosen in the open-file dialog.

#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QDesktopServices>
#include <QTimer>
#include <QUrl>

#include "app/CommandLine.h"
#include "app/Controller.h"
#include "app/TerminationSignals.h"
#include "engine/EmbeddedProvider.h"
#include "maps/MapProvider.h"
#ifdef TITLEPAGE_WITH_OFFICE
#include "office/ModuleProvider.h"
#endif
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
std::shared_ptr<word::Provider> MakeProvider() {
  engine::EngineOptions options;
  options.speller_factory = speller::SharedSpeller;
  options.hand_over = [](const std::string& path) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(shell::ToQString(path)));
  };
  // A lock that may no longer hold: the user decides, knowing whose it is.
  options.open_over_lock = [](const engine::LockConflict& conflict) {
    const std::string question = conflict.Refusal(conflict.document_name, {}).description +
                                 "\r\n\r\nОткрыть документ всё равно?";
    return shell::AskQuestion(word::kApplicationTitle, question, shell::Choices::kYesNo) ==
           shell::Answer::kYes;
  };
  word::RouterSetup setup;
  // A package open in the user's LibreOffice: the engine writes it under LibreOffice's lock.
  engine::EngineOptions take_over = options;
  take_over.lock_use = engine::LockUse::kNone;
  setup.embedded_for_take_over = std::make_unique<engine::EmbeddedProvider>(std::move(take_over));
  setup.embedded = std::make_unique<engine::EmbeddedProvider>(std::move(options));
#ifdef TITLEPAGE_WITH_OFFICE
  office::OfficeOptions office_options;
  office_options.notice = [](const std::string& text) {
    shell::ShowMessageBox(word::MessageKind::kInformation, word::kApplicationTitle, text);
  };
  setup.facts = [office_options](const std::string& path) {
    return office::FactsOfFileLoading(path, office_options);
  };
  setup.office_presence = office::Presence(office_options);
  setup.is_refusal = office::IsEngineRefusal;
  setup.office_cannot_read = office::IsOfficeUnreadable;
  // A template's new document goes to the user's LibreOffice, shown there at the hand-over.
  setup.template_purpose = word::Purpose::kTemplateInWindow;
  setup.office_hand_over =
      office::MakeModuleProvider(office_options, office::OfficeRole::kHandOver);
  setup.office =
      office::MakeModuleProvider(std::move(office_options), office::OfficeRole::kPrivate);
#endif
  maps::MapSources sources;
  sources.folders = maps::DefaultMapFolders();
  return maps::WithMaps(word::MakeRoutingProvider(std::move(setup)), std::move(sources));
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

constexpr int kMissingDocumentExitCode = 1;
constexpr int kUsageExitCode = 2;

// The exit code of a command line that ends the program before any window: a wrong one, or
// a document that is not there (the open-file dialog lets only an existing file be chosen).
std::optional<int> RefusedCommandLine(const app::CommandLine& command_line) {
  if (command_line.action == app::CommandLineAction::kError) {
    std::cerr << "titlepage: " << command_line.error << "\nСправка: titlepage --help\n";
    return kUsageExitCode;
  }
  if (!command_line.file.empty() &&
      !word::OrdinaryFileExists(app::ChoiceOfPath(command_line.file).File)) {
    std::cerr << "titlepage: нет такого документа: " << command_line.file << "\n";
    return kMissingDocumentExitCode;
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char* argv[]) {
  // --help and --version need no display: answered before Qt looks for one.
  if (PrintedAndDone(app::ParseCommandLine(Arguments(argc, argv)))) return 0;
  // Qt takes its own options (-platform, -display, ...) out of argv; the rest stay as the
  // bytes they were, so that a file name in another encoding still names its file.
  QApplication application(argc, argv);
  const app::CommandLine command_line = app::ParseCommandLine(Arguments(argc, argv));
  if (const std::optional<int> exit_code = RefusedCommandLine(command_line)) return *exit_code;
  shell::PrepareApplication(application);
  QApplication::setWindowIcon(ui::Form1::WindowIcon());
  // The installed desktop entry: Wayland desktops take the window's icon and name from it.
  QGuiApplication::setDesktopFileName(QStringLiteral("ru.titlepage.Titlepage"));

  shell::Module1 module1(shell::DefaultServices());
  app::Controller controller(module1.Context(), MakeProvider(), shell::ShowMessageBox);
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
  if (!command_line.file.empty() && main_window != nullptr) {
    // Once the event loop runs, as a click on «Открыть» would.
    QTimer::singleShot(0, main_window,
                       [&controller, main_window, chosen = app::ChoiceOfPath(command_line.file)] {
                         controller.OpenChosen(*main_window, chosen);
                       });
  }
  QTimer::singleShot(kPreloadDelayMilliseconds, [] { speller::PreloadSharedSpeller(); });
  const int exit_code = QApplication::exec();
  // A window still loaded when the event loop ends (the session quit the application) is
  // unloaded now, while the controller that releases its document is still alive.
  if (QWidget* window = module1.Window()) close_for_exit(window);
  return exit_code;
}
