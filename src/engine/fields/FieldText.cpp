/*
 * Turns a property value and a parsed instruction into the text of a field result. FieldResultText
 * runs the stages in a fixed order: the value is rendered according to its type, the text is
 * cleaned, and then each case switch works on the output of the one before. Cleaning and the two
 * capitalising modes share ForEachCharacter, which decodes the UTF-8 and hands over each code
 * point with its original bytes.
 */
#include "engine/fields/FieldText.h"

#include <cstdint>
#include <variant>

#include <unicode/utf8.h>

#include "engine/core/UnicodeText.h"
#include "engine/fields/DatePicture.h"
#include "unicodemodule/Unicode.h"

namespace engine {
namespace {

struct ValueRenderer {
  // Held by reference, so a renderer must not outlive the picture it was given; RenderFieldValue
  // uses it only within one std::visit call.
  const std::optional<std::string>& date_picture;

  std::string operator()(std::monostate) const { return {}; }
  std::string operator()(const std::string& text) const { return text; }
  std::string operator()(std::int64_t number) const { return word::RenderAsText(number); }
  std::string operator()(double number) const { return word::RenderAsText(number); }
  std::string operator()(bool flag) const { return flag ? "Y" : "N"; }
  std::string operator()(const word::DateTime& date) const {
    // The presence of a picture decides, not its content: an empty picture still goes to
    // FormatDatePicture.
    return date_picture ? FormatDatePicture(date, *date_picture) : FormatShortDate(date);
  }
};

// Digits and apostrophes count as part of a word so that the letter after them is not capitalised:
// "don't" becomes "Don't", not "Don'T".
bool IsWordCharacter(UChar32 c) {
  return unicodemodule::IsAlphabetic(c) || unicodemodule::IsDigit(c) || c == '\'' || c == 0x2019;
}

// Calls visit(c, piece) for every character of the UTF-8 text, in order: c is its code point
// (negative for a byte sequence that is not UTF-8), piece its bytes.
template <class Visit>
void ForEachCharacter(std::string_view text, Visit visit) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < length;) {
    const std::int32_t start = i;
    UChar32 c = 0;
    // U8_NEXT itself moves i past the bytes it read, which is why the loop header has no
    // increment.
    U8_NEXT(bytes, i, length, c);
    visit(c, text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
  }
}

// Which words Capitalise title-cases.
enum class CapitalScope { kFirstWord, kEveryWord };

// Title-cases the first letter of the text (kFirstCap) or of every word (kCaps).
std::string Capitalise(std::string_view text, CapitalScope scope) {
  std::string out;
  out.reserve(text.size());
  bool capitalise_next = true;
  bool after_word_character = false;
  ForEachCharacter(text, [&](UChar32 c, std::string_view piece) {
    // With kEveryWord "3d model" becomes "3d Model": the d follows a digit and stays. With
    // kFirstWord the 3 already uses up the first word, so nothing changes.
    if (c >= 0 && unicodemodule::IsAlphabetic(c) && capitalise_next && !after_word_character) {
      AppendUtf8(out, static_cast<char32_t>(unicodemodule::ToTitle(c)));
    } else {
      out.append(piece);
    }
    // A malformed sequence ends a word, so with kEveryWord a letter right after it is capitalised.
    after_word_character = c >= 0 && IsWordCharacter(c);
    // FirstCap looks at the first word only, even when it does not start with a letter.
    if (after_word_character && scope == CapitalScope::kFirstWord) capitalise_next = false;
  });
  return out;
}

// Expects a decoded code point: a negative c would also pass the first test, so CleanFieldText
// handles malformed bytes before asking.
bool IsXmlForbidden(UChar32 c) {
  return (c < 0x20 && c != '\t' && c != '\n') || c == 0xFFFE || c == 0xFFFF;
}

}  // namespace

std::string RenderFieldValue(const word::PropertyValue& value,
                             const std::optional<std::string>& date_picture) {
  return std::visit(ValueRenderer{date_picture}, value);
}

std::string ChangeCase(std::string_view text, TextCase text_case) {
  switch (text_case) {
    case TextCase::kUpper:
      return unicodemodule::ToUpper(text, unicodemodule::CaseLocale::kRussian);
    case TextCase::kLower:
      return unicodemodule::ToLower(text, unicodemodule::CaseLocale::kRussian);
    case TextCase::kFirstCap:
      return Capitalise(text, CapitalScope::kFirstWord);
    case TextCase::kCaps:
      return Capitalise(text, CapitalScope::kEveryWord);
  }
  return std::string(text);
}

std::string CleanFieldText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool after_cr = false;
  ForEachCharacter(text, [&](UChar32 c, std::string_view piece) {
    const bool lf_of_cr_lf = after_cr && c == '\n';
    // Updated before the early return, so only the LF directly after a CR is swallowed: CR LF LF
    // gives two line breaks.
    after_cr = c == '\r';
    if (lf_of_cr_lf) return;  // CR LF is one line break
    if (c < 0) {
      // CR and the vertical tab must be handled ahead of IsXmlForbidden, which would have them
      // dropped.
      out += "\xEF\xBF\xBD";  // U+FFFD for a byte sequence that is not UTF-8
    } else if (c == '\r' || c == 0x0B) {
      out += '\n';
    } else if (!IsXmlForbidden(c)) {
      out.append(piece);
    }
  });
  return out;
}

std::string FieldResultText(const word::PropertyValue& value, const FieldInstruction& instruction) {
  std::string text = CleanFieldText(RenderFieldValue(value, instruction.date_picture));
  // Order matters: Lower then FirstCap turns "ИВАН ПЕТРОВ" into "Иван петров", while FirstCap then
  // Lower gives "иван петров". A format that matches none of the four names, such as MERGEFORMAT,
  // leaves the text alone.
  for (const std::string& format : instruction.text_formats) {
    if (EqualsAsciiNoCase(format, "Upper")) text = ChangeCase(text, TextCase::kUpper);
    if (EqualsAsciiNoCase(format, "Lower")) text = ChangeCase(text, TextCase::kLower);
    if (EqualsAsciiNoCase(format, "FirstCap")) text = ChangeCase(text, TextCase::kFirstCap);
    if (EqualsAsciiNoCase(format, "Caps")) text = ChangeCase(text, TextCase::kCaps);
  }
  return text;
}

}  // namespace engine
