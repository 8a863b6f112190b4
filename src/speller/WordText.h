#pragma once

#include <string_view>

namespace speller {

// True when the UTF-8 text holds a lower-case letter (Unicode general category Ll). Bytes
// that are not well-formed UTF-8 count as no letter.
bool HasLowerCase(std::string_view text);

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
