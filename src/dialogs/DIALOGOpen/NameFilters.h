#pragma once

#include <QString>
#include <QStringList>

namespace dialogs {

// Qt name filters from a filter text: pairs of description NUL patterns NUL, the list ended by
// an empty description or by the end of the text. Each pair becomes
// "description (pattern pattern ...)": the ";"-separated patterns joined by spaces, blanks
// around them dropped, and "*.*" (every file, with or without extension) written "*". A
// dialog with HideNameFilterDetails shows the description alone, exactly as written, and
// filters with the appended patterns. A pair without its pattern, or whose patterns are all
// empty, is left out.
QStringList NameFiltersFromFilterText(const QString& filter_text);

}  // namespace dialogs
