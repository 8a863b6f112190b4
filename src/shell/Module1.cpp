#include "shell/Module1.h"

#include <QCoreApplication>
#include <QString>

#include "shell/MessageBox.h"
#include "shell/QtText.h"
#include "shell/ShellErrors.h"
#include "shell/StartFolder.h"

namespace shell {

Services DefaultServices() {
  Services services;
  services.ProgramFolder = []() -> word::Result<std::string> {
    const QString folder = QCoreApplication::applicationDirPath();
    if (folder.isEmpty()) {
      return word::Fail(kNoProgramFolder, "Не удалось определить папку программы.");
    }
    return shell::ToUtf8(folder);
  };
  services.FirstOpenDir = shell::FirstOpenDir;
  services.Settings = CreateUserSettings();
  services.Keyboard = CreateKeyboardLayout();
  services.ShowMessage = ShowMessageBox;
  return services;
}

Module1::Module1(Services services) : services_(std::move(services)) {}

Module1::~Module1() {
  // Closed in the destructor's body because the window's unload calls back into Unload, which
  // needs services_ and context_ still alive.
  if (window_ && !unloaded_) window_->close();
}

word::Status Module1::StartupStage() {
  QCoreApplication::setApplicationName(ToQString(word::kApplicationTitle));
  const word::Result<std::string> folder = services_.ProgramFolder();
  if (!folder) return word::Fail(folder.error());
  // On this platform folders end in "/": AddSlash appends "/" unless the text ends in one.
  context_.Paths.AppPath = word::AddSlash(*folder);
  // Worked out before the read, since ReadOpenDir takes it as the answer for an empty store.
  const std::string first_open_dir = services_.FirstOpenDir
                                         ? services_.FirstOpenDir(context_.Paths.AppPath)
                                         : context_.Paths.AppPath;
  const word::Result<std::string> open_dir = services_.Settings->ReadOpenDir(first_open_dir);
  if (!open_dir) return word::Fail(open_dir.error());
  context_.Paths.OpenDir = *open_dir;
  return {};
}

bool Module1::Main(const WindowFactory& create_window) {
  if (const word::Status started = StartupStage(); !started) {
    // The failure's own description says what failed and what to do about it.
    std::string text = "Ошибка при старте.";
    if (!started.error().description.empty()) text += "\r\n\r\n" + started.error().description;
    services_.ShowMessage(word::MessageKind::kError, word::kApplicationTitle, text);
    return false;
  }
  context_.Props = props::BuildPropertyTable(services_.Year);

  window_ = create_window(context_, [this] { Unload(); });
  if (window_) {
    window_->setWindowTitle(ToQString(word::kApplicationTitle));
    window_->show();
    // Window managers focus a new window themselves; without one the program would get no
    // keys until clicked.
    window_->activateWindow();
  }

  if (const word::Result<KeyboardGroup> current = services_.Keyboard->Current()) {
    context_.PrevKeyboardLayout = *current;
  }
  (void)services_.Keyboard->SwitchToRussian();  // a layout that cannot switch stays as it is
  return true;
}

void Module1::Unload() {
  if (unloaded_) return;
  // Set ahead of the steps, so a repeated call returns at once and the destructor does not close
  // the window again.
  unloaded_ = true;
  if (context_.PrevKeyboardLayout) {
    (void)services_.Keyboard->Activate(*context_.PrevKeyboardLayout);  // skipped on failure
  }
  (void)services_.Settings->WriteOpenDir(context_.Paths.OpenDir);  // the old value stays
}

}  // namespace shell
