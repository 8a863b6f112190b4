#pragma once

#include <memory>
#include <string>

#include "word/Error.h"

namespace shell {

// Where the user's settings are addressed: application, section, key.
inline constexpr char kSettingsApplication[] = "2017 TaLiK FERNO";
inline constexpr char kSettingsSection[] = "ORBITMain";
inline constexpr char kOpenDirKey[] = "ORBITOpenDir";

// The one persisted value of the program, the folder last used for opening a document.
// Nothing else is read or written here.
class SettingsStore {
 public:
  virtual ~SettingsStore() = default;

  // The stored folder as stored (no slash added), or when_nothing_stored when there is none;
  // fails when the store cannot be read.
  [[nodiscard]] virtual word::Result<std::string> ReadOpenDir(
      const std::string& when_nothing_stored) = 0;
  // Stores the folder; fails, leaving the stored value as it was, when the store cannot be
  // written.
  [[nodiscard]] virtual word::Status WriteOpenDir(const std::string& open_dir) = 0;
};

// The per-user store: QSettings in the native format (on Linux the file
// "$XDG_CONFIG_HOME/2017 TaLiK FERNO.conf", group ORBITMain, key ORBITOpenDir). No fallback
// to the system-wide settings.
std::unique_ptr<SettingsStore> CreateUserSettings();

}  // namespace shell
