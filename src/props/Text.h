#pragma once

#include <string>
#include <string_view>

namespace props {

// The first character (code point) of the text in upper case and the rest in lower case,
// Unicode-aware; "" for "". Invalid UTF-8 is returned unchanged.
std::string ProperCase(std::string_view text);

// True when two property names are the same to Word: equal after full Unicode case folding
// («Тема» and «тема»). Invalid UTF-8 compares byte for byte.
bool SameName(std::string_view a, std::string_view b);

// The form SameName compares: the name case folded, or as it stands when it is not UTF-8.
std::string FoldedName(std::string_view name);

// The first character (one code point, as UTF-8) of the text, or "" for "".
std::string FirstCharacter(std::string_view text);

// Replaces every non-overlapping occurrence of from, left to right, by to; from must not be
// empty (an empty from returns the text unchanged).
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to);

}  // namespace props
