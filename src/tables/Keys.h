#pragma once

// How the names in a table (its headers) and in a name pattern are compared with the keys:
// blanks around them and the letter case do not count.

#include <string>
#include <string_view>

namespace tables {

// The form two names share when they name the same key: blanks (space, tab, no-break space)
// stripped from both ends, Unicode case folded. KeyForm(" Файл ") == KeyForm("файл").
std::string KeyForm(std::string_view name);

}  // namespace tables
