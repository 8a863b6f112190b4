/*
 * Walks UTF-8 text one code point at a time to classify its letters and to cut punctuation off its
 * ends. NextCodePoint drives the forward scans and PreviousCodePoint the backward one in
 * SplitPunctuation; both move the caller's offset by at least one byte, even over malformed input,
 * so the loops end.
 */
#include "speller/WordText.h"

#include <cstdint>

#include <unicode/utf8.h>

#include "unicodemodule/Unicode.h"

namespace speller {
namespace {

// The code point that starts at offset, moving offset past it; negative when malformed.
UChar32 NextCodePoint(std::string_view text, std::int32_t& offset) {
  UChar32 code_point = 0;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  // Needs offset below the length, which the callers' loop conditions ensure.
  U8_NEXT(bytes, offset, length, code_point);
  return code_point;
}

// The code point that ends at offset, moving offset before it; negative when malformed.
UChar32 PreviousCodePoint(std::string_view text, std::int32_t& offset) {
  std::int32_t start = offset - 1;
  const auto continuation = [&](std::int32_t at) {
    return (static_cast<unsigned char>(text[static_cast<std::size_t>(at)]) & 0xC0u) == 0x80u;
  };
  while (start > 0 && offset - start < 4 && continuation(start)) --start;
  std::int32_t end = start;
  const UChar32 code_point = NextCodePoint(text, end);
  // Decoding forward must end exactly at offset. For "a" followed by a stray 80 it ends at 1, not
  // 2, so only the stray byte is stepped over.
  if (end != offset) {
    offset -= 1;  // a malformed byte, stepped over alone
    return -1;
  }
  offset = start;
  return code_point;
}

bool IsPunctuation(UChar32 code_point) { return unicodemodule::IsPunctuation(code_point); }

}  // namespace

bool HasLowerCase(std::string_view text) {
  std::int32_t offset = 0;
  while (static_cast<std::size_t>(offset) < text.size()) {
    const UChar32 code_point = NextCodePoint(text, offset);
    if (unicodemodule::IsLowercase(code_point)) return true;
  }
  return false;
}

Letters LettersOf(std::string_view word) {
  Letters letters = Letters::kNone;
  std::int32_t offset = 0;
  while (static_cast<std::size_t>(offset) < word.size()) {
    const UChar32 code_point = NextCodePoint(word, offset);
    if (!unicodemodule::IsAlphabetic(code_point)) continue;
    const unicodemodule::Script script = unicodemodule::ScriptOf(code_point);
    const Letters these = script == unicodemodule::Script::kLatin      ? Letters::kLatinOnly
                          : script == unicodemodule::Script::kCyrillic ? Letters::kCyrillicOnly
                                                                      : Letters::kOther;
    if (letters == Letters::kNone) {
      letters = these;
    } else if (letters != these) {
      // A second alphabet settles the answer, so the rest of the word is not read.
      return Letters::kOther;
    }
  }
  return letters;
}

WordParts SplitPunctuation(std::string_view word) {
  std::int32_t begin = 0;
  const auto size = static_cast<std::int32_t>(word.size());
  while (begin < size) {
    std::int32_t next = begin;
    if (!IsPunctuation(NextCodePoint(word, next))) break;
    begin = next;
  }
  std::int32_t end = size;
  // Stopping at begin keeps the two scans from overlapping when the word is all punctuation.
  while (end > begin) {
    std::int32_t previous = end;
    if (!IsPunctuation(PreviousCodePoint(word, previous))) break;
    end = previous;
  }
  const auto first = static_cast<std::size_t>(begin);
  const auto last = static_cast<std::size_t>(end);
  // For «слово», 14 bytes long, begin is 2 and end is 12. The parts are views into the caller's
  // text, which must outlive them.
  return WordParts{word.substr(0, first), word.substr(first, last - first), word.substr(last)};
}

}  // namespace speller
