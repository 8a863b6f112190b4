#include "shell/Platform.h"

#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QLocale>
#include <QStringList>
#include <QTranslator>

#include "shell/QtText.h"

namespace shell {
namespace {

// Where Debian's fonts-wine puts Wine's own Tahoma (Latin and Cyrillic).
constexpr char kWineFontFolder[] = "/usr/share/wine/fonts";

void RegisterTahoma() {
  const QDir folder(shell::ToQString(kWineFontFolder));
  const QStringList files =
      folder.entryList({QStringLiteral("tahoma*.ttf")}, QDir::Files | QDir::Readable);
  for (const QString& file : files) {
    (void)QFontDatabase::addApplicationFont(folder.filePath(file));  // a broken file is skipped
  }
}

void InstallQtTranslations(QApplication& app) {
  auto* translator = new QTranslator(&app);
  if (translator->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"),
                       QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QApplication::installTranslator(translator);
  } else {
    delete translator;  // without the package Qt's own texts stay English
  }
}

}  // namespace

void PrepareApplication(QApplication& app) {
  RegisterTahoma();
  QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
  InstallQtTranslations(app);
  QApplication::setFont(WindowFont());
}

QFont WindowFont() {
  QFont font;
  font.setFamilies(
      {QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
  font.setPointSize(9);
  return font;
}

}  // namespace shell
