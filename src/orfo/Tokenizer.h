#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace orfo {

// The characters that cut a text into words besides the blank, in the order they are
// replaced by blanks; the line breaks and the tab of a multi-line topic among them.
inline constexpr std::array<std::string_view, 34> kSeparators = {
    "\"", ",", ".", ":", ";", "'", "-", "+", "&", "@", "!", "?", "`", "(",  ")",  "[",  "]",
    "<",  ">", "*", "{", "}", "%", "$", "#", "№", "_", "^", "|", "/", "\\", "\r", "\n", "\t"};

// The words of the text to be tested, in text order, each occurrence once: the maximal runs
// of characters that are neither blanks (U+0020) nor separators. Digits, guillemets, the
// no-break space and every other character stay inside a word.
std::vector<std::string> SplitIntoWords(std::string_view text);

// The text with every whole-word occurrence of word replaced by replacement, left to right,
// exact and case-sensitive: an occurrence counts when the characters on both sides of it are
// blanks, separators or the ends of the text. «ab» → «xy» turns «ab cab» into «xy cab». An
// empty word changes nothing.
std::string ReplaceWholeWord(std::string_view text, std::string_view word,
                             std::string_view replacement);

}  // namespace orfo
