#pragma once

#include <functional>
#include <memory>
#include <string>

#include <QWidget>

#include "props/PropertyTable.h"
#include "shell/AppContext.h"
#include "shell/KeyboardLayout.h"
#include "shell/Settings.h"
#include "word/Connection.h"

namespace shell {

// What start-up and shutdown use of the outside world. Tests pass their own.
struct Services {
  // The folder of the program's own file; fails when it cannot be found.
  std::function<word::Result<std::string>()> ProgramFolder;
  // The folder OpenDir starts as while nothing is stored, given AppPath; AppPath when empty.
  std::function<std::string(const std::string& app_path)> FirstOpenDir;
  std::unique_ptr<SettingsStore> Settings;
  std::unique_ptr<KeyboardLayout> Keyboard;
  word::MessageSink ShowMessage;
  props::YearSource Year = props::CurrentLocalYear;
};

// The services of the running program: the executable's folder, the documents folder in its
// place when that is a system folder, the per-user settings, the session's keyboard layout
// and message boxes. Needs the QApplication.
Services DefaultServices();

// Start-up and shutdown of the program, and the owner of its program-wide state and of its
// main window. It does not know the main window's class: Main is given a factory.
class Module1 {
 public:
  // Runs the shutdown steps; the main window calls it when it is unloaded.
  using UnloadHandler = std::function<void()>;
  // Creates the main window (its Load having run) without showing it; the window calls the
  // handler from its unload.
  using WindowFactory =
      std::function<std::unique_ptr<QWidget>(AppContext& context, UnloadHandler unload)>;

  explicit Module1(Services services);
  // A window still loaded is closed first, so that its unload runs.
  ~Module1();
  Module1(const Module1&) = delete;
  Module1& operator=(const Module1&) = delete;

  // The start-up: the application title set; AppPath = AddSlash(program folder); OpenDir =
  // the stored folder (Services::FirstOpenDir when none); the property tables built; the
  // main window created, captioned with the application title and shown; the keyboard layout
  // remembered and switched to Russian. When one of the first three steps fails it shows
  // "Ошибка при старте." followed by the failure's description (what failed; for the
  // settings file its name and what to do) and returns false with nothing else done;
  // otherwise true (later failures are skipped silently).
  bool Main(const WindowFactory& create_window);

  // The shutdown steps of the main window's unload: the remembered layout made active
  // again, then OpenDir stored. Runs once; failures are skipped silently.
  void Unload();

  AppContext& Context() { return context_; }
  // The main window, or nullptr before Main and after a failed start-up.
  QWidget* Window() const { return window_.get(); }
  const word::MessageSink& ShowMessage() const { return services_.ShowMessage; }

 private:
  [[nodiscard]] word::Status StartupStage();

  Services services_;
  AppContext context_;
  std::unique_ptr<QWidget> window_;
  bool unloaded_ = false;
};

}  // namespace shell
