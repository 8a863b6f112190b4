/*
 * Gives the application its Russian look and keeps captions inside controls of fixed size.
 * PrepareApplication sets the fonts, locale and translations once for the whole process. For a
 * single window, FitFont applies a font, lets CaptionsFit measure the result, and repeats with a
 * smaller size while something is cut.
 */
#include "shell/Platform.h"

#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QPushButton>
#include <QStringList>
#include <QStyle>
#include <QTranslator>

#include "shell/QtText.h"

namespace shell {
namespace {

constexpr qreal kSmallestPointSize = 6;
constexpr qreal kPointStep = 0.5;

// A button's caption as drawn: "&&" is one ampersand, a single "&" marks the access key.
QString Drawn(QString text) {
  // Double ampersands are parked as a control character while the single ones go: "&Save && exit"
  // becomes "Save \x01 exit" after the removal and "Save & exit" at the end.
  text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
  text.remove(QLatin1Char('&'));
  text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
  return text;
}

// Where Debian's fonts-wine puts Wine's own Tahoma (Latin and Cyrillic).
constexpr char kWineFontFolder[] = "/usr/share/wine/fonts";

void RegisterTahoma() {
  const QDir folder(shell::ToQString(kWineFontFolder));
  // A missing folder gives an empty list, so without Wine's fonts nothing is registered and
  // WindowFont() falls to its next family.
  const QStringList files =
      folder.entryList({QStringLiteral("tahoma*.ttf")}, QDir::Files | QDir::Readable);
  for (const QString& file : files) {
    (void)QFontDatabase::addApplicationFont(folder.filePath(file));  // a broken file is skipped
  }
}

void InstallQtTranslations(QApplication& app) {
  // The application is the parent and frees the translator at exit; installTranslator itself does
  // not take ownership.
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
  // Comes before setFont, so that Tahoma is already known when the windows' font is chosen.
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

bool CaptionsFit(const QWidget& window) {
  // The search goes through nested children too, so labels inside frames and group boxes are
  // measured as well.
  for (const QLabel* label : window.findChildren<QLabel*>()) {
    if (label->text().isEmpty()) continue;
    const QFontMetrics metrics(label->font());
    const QRect room = label->contentsRect();
    if (metrics.horizontalAdvance(label->text()) > room.width() ||
        metrics.height() > room.height()) {
      return false;
    }
  }
  for (const QPushButton* button : window.findChildren<QPushButton*>()) {
    const QString text = Drawn(button->text());
    if (text.isEmpty()) continue;
    const QFontMetrics metrics(button->font());
    const int margin = button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
    // The margin counts on both sides: a caption 60 pixels wide with a margin of 4 needs a button
    // of at least 68.
    if (metrics.horizontalAdvance(text) + 2 * margin > button->width() ||
        metrics.height() > button->height()) {
      return false;
    }
  }
  return true;
}

void FitFont(QWidget& window, QFont wanted) {
  window.setFont(wanted);
  // The size is tested before it is lowered: from 9 points the steps run 8.5, 8 and so on to 6,
  // where 5.5 would be too small and the loop ends even if a caption is still cut. A font sized in
  // pixels reports -1 points and is therefore never shrunk.
  while (!CaptionsFit(window) && wanted.pointSizeF() - kPointStep >= kSmallestPointSize) {
    wanted.setPointSizeF(wanted.pointSizeF() - kPointStep);
    window.setFont(wanted);
  }
}

}  // namespace shell
