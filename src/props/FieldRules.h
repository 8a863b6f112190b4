#pragma once

#include <string>
#include <string_view>

namespace props {

// The input limits of the twelve fields, the one place the window and the command line take
// them from.

// The most characters field index (0 to 11) takes from the keyboard: 100 for the six names, 10
// for the group, 2 for the number and the two years, 0 (no limit) for the topic and the code.
int FieldLengthLimit(int index);

// Whether field index (0 to 11) takes the typed character: fields 9, 10 and 11 take the digits
// 0 to 9 and Backspace only, field 8 everything but the space, the others everything.
bool AcceptsTypedCharacter(int index, char32_t code);

// Why the UTF-8 value cannot go into field index (1 to 11) as the window would take it, as the
// words that follow «нужно» («не длиннее 10 символов», «без пробелов», «не больше двух цифр»),
// or "" when it can. Characters are counted as code points; an empty value always fits.
std::string ValueProblem(int index, std::string_view value);

// The value field index (0 to 11) keeps of one given in full, on the command line or in a
// table: a year field (10, 11) takes a four-digit year as its last two digits, the year the
// two-digit box calls it («2021» is «21»); any other value stays as given.
std::string YearAsTwoDigits(int index, std::string_view value);

// Whether the spell-check button of the topic is enabled for this topic (UTF-8): when the
// topic, trimmed of spaces, is not empty.
bool SpellCheckAllowed(std::string_view topic);

}  // namespace props
