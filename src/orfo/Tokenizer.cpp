#include "orfo/Tokenizer.h"

#include <algorithm>

#include "props/Text.h"
#include "text/Ascii.h"

namespace orfo {
namespace {

// "  " becomes " " in one left-to-right pass: a run of three blanks leaves two.
std::string HalveDoubleBlanks(std::string_view text) { return props::ReplaceAll(text, "  ", " "); }

bool IsSeparator(std::string_view character) {
  return character == " " ||
         std::find(kSeparators.begin(), kSeparators.end(), character) != kSeparators.end();
}

// True when the character that ends at offset is a blank or separator, or offset is 0.
bool SeparatorEndsAt(std::string_view text, std::size_t offset) {
  if (offset == 0) return true;
  if (IsSeparator(text.substr(offset - 1, 1))) return true;
  constexpr std::string_view kNumero = "№";
  return offset >= kNumero.size() &&
         text.substr(offset - kNumero.size(), kNumero.size()) == kNumero;
}

// True when the character that starts at offset is a blank or separator, or offset is the end.
bool SeparatorStartsAt(std::string_view text, std::size_t offset) {
  if (offset >= text.size()) return true;
  constexpr std::string_view kNumero = "№";
  return IsSeparator(text.substr(offset, 1)) || text.substr(offset, kNumero.size()) == kNumero;
}

}  // namespace

std::vector<std::string> SplitIntoWords(std::string_view text) {
  std::string copy = HalveDoubleBlanks(text::Trim(text));
  for (std::string_view separator : kSeparators) copy = props::ReplaceAll(copy, separator, " ");
  copy = HalveDoubleBlanks(copy);

  std::vector<std::string> words;
  if (copy.empty()) return words;
  std::size_t start = 0;
  for (;;) {
    const std::size_t blank = copy.find(' ', start);
    std::string piece = text::Trim(std::string_view(copy).substr(
        start, blank == std::string::npos ? std::string::npos : blank - start));
    if (!piece.empty()) words.push_back(std::move(piece));
    if (blank == std::string::npos) break;
    start = blank + 1;
  }
  return words;
}

std::string ReplaceWholeWord(std::string_view text, std::string_view word,
                             std::string_view replacement) {
  if (word.empty()) return std::string(text);
  std::string result;
  std::size_t copied = 0;
  std::size_t from = 0;
  for (std::size_t found = text.find(word, from); found != std::string_view::npos;
       found = text.find(word, from)) {
    const std::size_t end = found + word.size();
    if (SeparatorEndsAt(text, found) && SeparatorStartsAt(text, end)) {
      result.append(text.substr(copied, found - copied)).append(replacement);
      copied = end;
      from = end;
    } else {
      from = found + 1;
    }
  }
  result.append(text.substr(copied));
  return result;
}

}  // namespace orfo
