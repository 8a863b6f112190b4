// titlepage: the desktop program. Everything after start-up happens in the main window.

#include <memory>

#include <QApplication>
#include <QDesktopServices>
#include <QTimer>
#include <QUrl>

#include "app/Controller.h"
#include "app/TerminationSignals.h"
#include "engine/EmbeddedProvider.h"
#include "shell/MessageBox.h"
#include "shell/Module1.h"
#include "shell/Platform.h"
#include "shell/QtText.h"
#include "speller/Speller.h"
#include "ui/Form1/Form1.h"

namespace {

// The embedded engine as the window uses it: spelling from the shared dictionaries, and a
// document made from a template handed to the desktop's default program for its files.
std::shared_ptr<word::Provider> MakeProvider() {
  engine::EngineOptions options;
  options.speller_factory = speller::SharedSpeller;
  options.hand_over = [](const std::string& path) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(shell::ToQString(path)));
  };
  return std::make_shared<engine::EmbeddedProvider>(std::move(options));
}

// Loading the dictionaries takes a tenth of a second: do it in the background once the
// window is up, so that the first spell check opens at once.
constexpr int kPreloadDelayMilliseconds = 300;

}  // namespace

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  shell::PrepareApplication(application);
  QApplication::setWindowIcon(ui::Form1::WindowIcon());

  shell::Module1 module1(shell::DefaultServices());
  app::Controller controller(module1.Context(), MakeProvider(), shell::ShowMessageBox);
  // Installed before start-up, so that a signal during it is not fatal either: it ends the
  // program once the event loop runs (the start-up message box included).
  app::RunOnTerminationSignals(&application, [&module1] {
    if (QWidget* window = module1.Window()) {
      window->close();
    } else {
      QCoreApplication::exit(1);
    }
  });
  const bool started = module1.Main(
      [&controller](shell::AppContext& /*context*/, shell::Module1::UnloadHandler unload) {
        auto form = std::make_unique<ui::Form1>();
        controller.Attach(*form);
        form->GetHooks().Unload = std::move(unload);
        return form;
      });
  if (!started) return 1;
  QTimer::singleShot(kPreloadDelayMilliseconds, [] { speller::PreloadSharedSpeller(); });
  const int exit_code = QApplication::exec();
  // A window still loaded when the event loop ends (the session quit the application) is
  // unloaded now, while the controller that releases its document is still alive.
  if (QWidget* window = module1.Window()) window->close();
  return exit_code;
}
