#pragma once

// The ASCII part of text: case mapping of the letters A-Z and a-z alone, where a rule
// (a file extension, a field's keyword, a content type) ignores only their case, and the trim.
// Every other byte, so every byte of a non-ASCII character, stays as it is; Unicode case
// mapping is the Unicode module's.

#include <string>
#include <string_view>

namespace text {

// c in lower case when it is A-Z, else c.
constexpr char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// c in upper case when it is a-z, else c.
constexpr char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The text with A-Z in lower case.
std::string ToAsciiLower(std::string_view text);

// The text with a-z in upper case.
std::string ToAsciiUpper(std::string_view text);

// True when a and b are equal once A-Z and a-z are taken for one another.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);

// The text without its leading and trailing U+0020 blanks: tabs, line breaks and other
// spaces stay. The one trim of the programs.
std::string Trim(std::string_view text);

}  // namespace text
