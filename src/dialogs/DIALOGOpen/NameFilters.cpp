/*
 * Converts a NUL-separated filter text into Qt's name filters by splitting it into pieces and
 * walking them in pairs, with the pattern half of each pair rewritten in Qt's notation.
 */
#include "dialogs/DIALOGOpen/NameFilters.h"

namespace dialogs {
namespace {

// "*.doc;*.docx" → "*.doc *.docx"; "" when no pattern is left.
QString QtPatterns(const QString& patterns) {
  QStringList converted;
  for (const QString& piece : patterns.split(QLatin1Char(';'))) {
    const QString pattern = piece.trimmed();
    if (pattern.isEmpty()) continue;
    // To Qt "*.*" would demand a dot in the name and hide files without an extension.
    converted.append(pattern == QStringLiteral("*.*") ? QStringLiteral("*") : pattern);
  }
  return converted.join(QLatin1Char(' '));
}

}  // namespace

QStringList NameFiltersFromFilterText(const QString& filter_text) {
  const QStringList pieces = filter_text.split(QChar(u'\0'));
  QStringList filters;
  // A last piece without a partner is never read: "A" NUL "*.x" NUL splits into three pieces and
  // gives one filter.
  for (qsizetype i = 0; i + 1 < pieces.size(); i += 2) {
    const QString& description = pieces[i];
    if (description.isEmpty()) break;  // the list's end
    const QString patterns = QtPatterns(pieces[i + 1]);
    if (patterns.isEmpty()) continue;
    filters.append(description + QStringLiteral(" (") + patterns + QLatin1Char(')'));
  }
  return filters;
}

}  // namespace dialogs
