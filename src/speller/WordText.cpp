/*
 * Classifies and cuts UTF-8 words by walking them one code point at a time, with the character
 * classes taken from unicodemodule. The functions keep no state and move by the lengths and
 * offsets the text helpers give, not byte by byte.
 */
#include "speller/WordText.h"

#include <cstdint>

#include "text/Utf8.h"
#include "unicodemodule/Unicode.h"

namespace speller {
namespace {

bool IsPunctuation(char32_t code_point) {
  return unicodemodule::IsPunctuation(static_cast<std::int32_t>(code_point));
}

}  // namespace

bool HasLowerCase(std::string_view text) {
  for (std::size_t offset = 0; offset < text.size();) {
    const auto code_point = static_cast<std::int32_t>(text::NextCodePoint(text, offset));
    if (unicodemodule::IsLowercase(code_point)) return true;
  }
  return false;
}

Letters LettersOf(std::string_view word) {
  Letters letters = Letters::kNone;
  for (std::size_t offset = 0; offset < word.size();) {
    const text::Decoded decoded = text::DecodeAt(word, offset);
    offset += decoded.length;
    const auto code_point = static_cast<std::int32_t>(decoded.code_point);
    // Skipped characters leave the result as it was, so "Wi-Fi" is kLatinOnly and "123" stays
    // kNone.
    if (!decoded.well_formed || !unicodemodule::IsAlphabetic(code_point)) continue;
    const unicodemodule::Script script = unicodemodule::ScriptOf(code_point);
    const Letters these = script == unicodemodule::Script::kLatin      ? Letters::kLatinOnly
                          : script == unicodemodule::Script::kCyrillic ? Letters::kCyrillicOnly
                                                                       : Letters::kOther;
    if (letters == Letters::kNone) {
      letters = these;
    } else if (letters != these) {
      return Letters::kOther;
    }
  }
  return letters;
}

// The parts are views into word and must not outlive its buffer. In «дом»! (11 bytes) first stops
// at 2, and last steps back from 11 to 10 to 8.
WordParts SplitPunctuation(std::string_view word) {
  std::size_t first = 0;
  while (first < word.size()) {
    std::size_t next = first;
    if (!IsPunctuation(text::NextCodePoint(word, next))) break;
    first = next;
  }
  std::size_t last = word.size();
  // Without the stop at first, a punctuation-only word would be consumed from both ends and the
  // core's length would wrap below zero.
  while (last > first) {
    std::size_t previous = last;
    if (!IsPunctuation(text::PreviousCodePoint(word, previous))) break;
    last = previous;
  }
  return WordParts{word.substr(0, first), word.substr(first, last - first), word.substr(last)};
}

}  // namespace speller
