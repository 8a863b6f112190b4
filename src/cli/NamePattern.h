#pragma once

// The names of `batch`'s files made from a pattern over a row's values:
// --name "{студ-ф} {студ-и}{студ-о}.docx".

#include <array>
#include <string>
#include <string_view>

#include "props/PropertyTable.h"
#include "word/Error.h"

namespace cli {

// The name of a row's file from the pattern: each {key} (any of the 30 keys, in any case) is
// the row's value after the window's normalisation, with "/" made "_" so that a value never
// names another folder: the name lies in the folder the pattern's own text names (the current
// one when it names none), whatever the values. An unknown key fails as a usage error
// (kUsageErrorNumber); a row whose values leave a folder of the name empty ("{уч-груп}/…"
// would start at "/") or make one "." or "..", or leave the name empty, fails as a row error
// (kRowErrorNumber) with the reason.
[[nodiscard]] word::Result<std::string> NameFromPattern(
    std::string_view pattern, const std::array<std::string, props::kPropCount>& values,
    const props::PropertyTable& table);

}  // namespace cli
