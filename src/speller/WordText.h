#pragma once

#include <string_view>

namespace speller {

// True when the UTF-8 text holds a lower-case letter (Unicode general category Ll). Bytes
// that are not well-formed UTF-8 count as no letter.
bool HasLowerCase(std::string_view text);

// Which alphabets the letters of a word come from; digits, signs and punctuation do not count.
enum class Letters { kNone, kLatinOnly, kCyrillicOnly, kOther };

// The alphabets of the UTF-8 word's letters: kOther for a mix, or for letters of any other
// script.
Letters LettersOf(std::string_view word);

// A word cut into the punctuation before it, its core and the punctuation after it.
struct WordParts {
  std::string_view before;
  std::string_view core;
  std::string_view after;
};

// Splits off the punctuation characters (Unicode categories P*: guillemets, quotes, dashes,
// brackets, ...) at both ends of the UTF-8 word. A word of punctuation only is all before.
WordParts SplitPunctuation(std::string_view word);

}  // namespace speller
