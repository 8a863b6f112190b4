/*
 * Supplies ready filter texts for Word documents, Word templates and all files, each joined by one
 * helper from a description, the patterns shown to the user and the patterns used for matching.
 */
#include "dialogs/DIALOGOpen/Module2.h"

namespace dialogs {
namespace {

QString FilterText(const QString& description, const QString& shown_patterns,
                   const QString& patterns) {
  // The NULs are appended as QChar values, so they count as part of the string's length instead of
  // ending it.
  return description + shown_patterns + QChar(u'\0') + patterns + QChar(u'\0');
}

}  // namespace

QString FilterWordDocuments() {
  return FilterText(QStringLiteral("Файлы Word "), QStringLiteral("(*.doc;*.docx)"),
                    QStringLiteral("*.doc;*.docx"));
}

QString FilterWordTemplates() {
  return FilterText(QStringLiteral("Файлы шаблонов Word "), QStringLiteral("(*.dot;*.dotx)"),
                    QStringLiteral("*.dot;*.dotx"));
}

QString FilterAllFiles() {
  return FilterText(QStringLiteral("Все файлы "), QStringLiteral("(*.*)"), QStringLiteral("*.*"));
}

}  // namespace dialogs
