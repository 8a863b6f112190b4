/*
 * Keeps the last used folder in the user's own settings through QSettings. Reading and writing
 * each open a fresh QSettings object and drop it on return, so no state is held between calls and
 * a read sees what is in the store at that time. Failures show up in the object's status, which is
 * checked after opening and again after a write.
 */
#include "shell/Settings.h"

#include <memory>

#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "shell/QtText.h"
#include "shell/ShellErrors.h"

namespace shell {
namespace {

class UserSettings final : public SettingsStore {
 public:
  [[nodiscard]] word::Result<std::string> ReadOpenDir(
      const std::string& when_nothing_stored) override {
    const std::unique_ptr<QSettings> settings = Open();
    if (settings->status() != QSettings::NoError) {
      return word::Fail(kSettingsUnreadable, "Не удалось прочитать настройки пользователя.");
    }
    const QVariant stored = settings->value(Key());
    // Invalid means the key is absent; a stored empty text is valid and is returned as it is.
    if (!stored.isValid()) return when_nothing_stored;
    // An unquoted value with commas, edited by hand, reads as a list: take it back as text.
    if (stored.typeId() == QMetaType::QStringList) {
      return shell::ToUtf8(stored.toStringList().join(QStringLiteral(", ")));
    }
    return shell::ToUtf8(stored.toString());
  }

  [[nodiscard]] word::Status WriteOpenDir(const std::string& open_dir) override {
    const std::unique_ptr<QSettings> settings = Open();
    if (settings->status() != QSettings::NoError) {
      return word::Fail(kSettingsUnwritable, "Не удалось записать настройки пользователя.");
    }
    settings->setValue(Key(), shell::ToQString(open_dir));
    // setValue changes the value in memory and reports nothing. Writing it out here lets the
    // status below show a failure that would otherwise surface in the destructor, unseen.
    settings->sync();
    if (settings->status() != QSettings::NoError) {
      return word::Fail(kSettingsUnwritable, "Не удалось записать настройки пользователя.");
    }
    return {};
  }

 private:
  static std::unique_ptr<QSettings> Open() {
    // The name goes in the organization's place and no application name follows, which is why the
    // file bears this name directly instead of lying in a folder called so.
    auto settings = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                                shell::ToQString(kSettingsApplication));
    settings->setFallbacksEnabled(false);
    return settings;
  }

  static QString Key() {
    // The slash separates group from key, giving "ORBITMain/ORBITOpenDir".
    return shell::ToQString(kSettingsSection) + QLatin1Char('/') + shell::ToQString(kOpenDirKey);
  }
};

}  // namespace

std::unique_ptr<SettingsStore> CreateUserSettings() { return std::make_unique<UserSettings>(); }

}  // namespace shell
