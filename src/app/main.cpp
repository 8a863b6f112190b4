// titlepage: the desktop program. Everything after start-up happens in the main window.

#include <memory>

#include <QApplication>

#include "app/TerminationSignals.h"
#include "shell/Module1.h"
#include "shell/Platform.h"
#include "ui/Form1/Form1.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  shell::PrepareApplication(application);
  QApplication::setWindowIcon(ui::Form1::WindowIcon());

  shell::Module1 module1(shell::DefaultServices());
  // Installed before start-up, so that a signal during it is not fatal either: it ends the
  // program once the event loop runs (the start-up message box included).
  app::RunOnTerminationSignals(&application, [&module1] {
    if (QWidget* window = module1.Window()) {
      window->close();
    } else {
      QCoreApplication::exit(1);
    }
  });
  const bool started =
      module1.Main([](shell::AppContext& /*context*/, shell::Module1::UnloadHandler unload) {
        auto form = std::make_unique<ui::Form1>();
        form->GetHooks().Unload = std::move(unload);
        return form;
      });
  if (!started) return 1;
  return QApplication::exec();
}
