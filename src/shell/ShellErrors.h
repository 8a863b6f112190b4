#pragma once

#include <cstdint>

namespace shell {

// Error numbers of the application shell; each Error carries its Russian description.
enum ShellError : std::int32_t {
  kNoProgramFolder = 8001,  // "Не удалось определить папку программы."
  kSettingsUnreadable = 8002,  // "Не удалось прочитать настройки пользователя."
  kSettingsUnwritable = 8003,  // "Не удалось записать настройки пользователя."
  kNoKeyboardLayouts = 8004,  // "Раскладки клавиатуры недоступны."
  kKeyboardLayoutRefused = 8005  // "Не удалось переключить раскладку клавиатуры."
};

}  // namespace shell
