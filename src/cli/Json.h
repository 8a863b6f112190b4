#pragma once

#include <string>
#include <string_view>

namespace cli {

// The text as a JSON string literal, quotes included; control characters are escaped and
// every other character (UTF-8) is kept as it is.
std::string JsonString(std::string_view text);

}  // namespace cli
