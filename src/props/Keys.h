#pragma once

// Which of the 30 keys a name names: the one lookup of the command line's assignments, a
// batch table's columns, the keys of a name pattern and the fields of a document.

#include <string>
#include <string_view>

#include "props/PropertyTable.h"

namespace props {

// The form two typed names share when they name the same key: blanks (space, tab, CR, LF,
// no-break space) stripped from both ends, case folded (SameName's folding).
// KeyForm(" Файл ") == KeyForm("файл").
std::string KeyForm(std::string_view name);

// The index (0 to 29) of the key of table that a typed name names (an assignment on the
// command line, a column of a batch table, a {key} of a name pattern), compared as KeyForm
// compares; -1 when it names none.
int TypedKeyIndex(std::string_view typed, const PropertyTable& table);

// The index (0 to 29) of the key that a document's property name is, as Word finds a property
// for a field: the whole name, case not counting (SameName). No blank is stripped: « тема» is
// a property of its own, which a field shows and the program never writes. -1 when none.
int StoredKeyIndex(std::string_view stored, const PropertyTable& table);

// Whether the key at index is one the window's fields and `set` write (1 to 11): not the
// code (0), which is composed from them, nor the name parts (12 to 29), which are split from
// the names.
constexpr bool IsEditableKey(int index) { return index >= 1 && index < kFieldCount; }

}  // namespace props
