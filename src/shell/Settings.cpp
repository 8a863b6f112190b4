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

// Why the settings file cannot be read, with the file's name and what the user can do: the
// program starts again once the file is gone, and writes a new one when its window closes.
word::Error ReadFailure(const QSettings& settings) {
  const std::string file = "«" + shell::ToUtf8(settings.fileName()) + "»";
  const std::string remedy =
      " Программа запишет новый файл настроек, когда закроется её окно; забудется только "
      "папка, в которой диалог открытия показывал документ в последний раз.";
  if (settings.status() == QSettings::FormatError) {
    return {kSettingsUnreadable, "Файл настроек " + file +
                                     " повреждён: в нём не настройки в формате INI. Удалите или "
                                     "переименуйте его." +
                                     remedy};
  }
  return {kSettingsUnreadable, "Не удалось прочитать файл настроек " + file +
                                   ": это не обычный файл, или у вас нет права его читать. "
                                   "Исправьте права файла или уберите его." +
                                   remedy};
}

class UserSettings final : public SettingsStore {
 public:
  [[nodiscard]] word::Result<std::string> ReadOpenDir(
      const std::string& when_nothing_stored) override {
    const std::unique_ptr<QSettings> settings = Open();
    if (settings->status() != QSettings::NoError) return word::Fail(ReadFailure(*settings));
    const QVariant stored = settings->value(Key());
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
