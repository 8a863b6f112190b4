#pragma once

#include <string>
#include <string_view>

namespace cli {

// The text as a JSON string literal, quotes included, always valid UTF-8: control characters
// escaped, bytes of invalid sequences written as \xHH (see ValidUtf8 in cli/Report.h, whose
// Json objects are the way to build whole answers).
std::string JsonString(std::string_view text);

}  // namespace cli
