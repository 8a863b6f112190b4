/*
 * Turns a property value into the text a field displays. FieldResultText runs the whole chain:
 * RenderFieldValue picks the form by the value's type, CleanFieldText settles line breaks and what
 * XML cannot hold, and ChangeCase then runs once for each case switch. Cleaning comes first, so
 * case mapping works on text whose malformed bytes are already U+FFFD.
 */
#include "engine/fields/FieldText.h"

#include <cstdint>
#include <variant>

#include "engine/fields/DatePicture.h"
#include "text/Ascii.h"
#include "text/Utf8.h"
#include "unicodemodule/Unicode.h"

namespace engine {
namespace {

struct ValueRenderer {
  // Held by reference, so the renderer must not outlive the optional; RenderFieldValue uses it
  // only within one visit.
  const std::optional<std::string>& date_picture;

  std::string operator()(std::monostate) const { return {}; }
  std::string operator()(const std::string& text) const { return text; }
  std::string operator()(std::int64_t number) const { return word::RenderAsText(number); }
  std::string operator()(double number) const { return word::RenderAsText(number); }
  // The exact bool overload keeps a flag from converting to one of the number overloads.
  std::string operator()(bool flag) const { return flag ? "Y" : "N"; }
  std::string operator()(const word::DateTime& date) const {
    return date_picture ? FormatDatePicture(date, *date_picture) : FormatShortDate(date);
  }
};

// Both apostrophe forms count as part of a word, so Caps turns "o'neil" into "O'neil", not
// "O'Neil".
bool IsWordCharacter(std::int32_t c) {
  return unicodemodule::IsAlphabetic(c) || unicodemodule::IsDigit(c) || c == '\'' || c == 0x2019;
}

// Calls visit(decoded, piece) for every character of the UTF-8 text, in order: piece is its
// bytes, decoded.well_formed false for a byte sequence that is not UTF-8.
template <class Visit>
void ForEachCharacter(std::string_view text, Visit visit) {
  for (std::size_t i = 0; i < text.size();) {
    const text::Decoded decoded = text::DecodeAt(text, i);
    visit(decoded, text.substr(i, decoded.length));
    // The loop ends only if the decoded length is at least 1, for malformed bytes too.
    i += decoded.length;
  }
}

// Which words Capitalise title-cases.
enum class CapitalScope { kFirstWord, kEveryWord };

// Title-cases the first letter of the text (kFirstCap) or of every word (kCaps).
std::string Capitalise(std::string_view text, CapitalScope scope) {
  std::string out;
  out.reserve(text.size());
  // Stays true throughout for kEveryWord; for kFirstWord the first word character turns it off.
  // Leading punctuation does not, so "«отчёт»" becomes "«Отчёт»", while "2nd street" stays
  // unchanged.
  bool capitalise_next = true;
  bool after_word_character = false;
  ForEachCharacter(text, [&](const text::Decoded& decoded, std::string_view piece) {
    const auto c = static_cast<std::int32_t>(decoded.code_point);
    const bool letter = decoded.well_formed && unicodemodule::IsAlphabetic(c);
    if (letter && capitalise_next && !after_word_character) {
      text::AppendUtf8(out, static_cast<char32_t>(unicodemodule::ToTitle(c)));
    } else {
      out.append(piece);
    }
    // Updated after the test above, which needs the state of the previous character. A malformed
    // sequence counts as a word break.
    after_word_character = decoded.well_formed && IsWordCharacter(c);
    // FirstCap looks at the first word only, even when it does not start with a letter.
    if (after_word_character && scope == CapitalScope::kFirstWord) capitalise_next = false;
  });
  return out;
}

// Carriage return and vertical tab count as forbidden here, so CleanFieldText must turn them into
// "\n" before it asks.
bool IsXmlForbidden(char32_t c) {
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
  // Reached only by a value outside the enumerators; the text then comes back unchanged.
  return std::string(text);
}

std::string CleanFieldText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool after_cr = false;
  ForEachCharacter(text, [&](const text::Decoded& decoded, std::string_view piece) {
    const char32_t c = decoded.code_point;
    const bool lf_of_cr_lf = after_cr && c == '\n';
    // Set before the early return, so a swallowed LF clears it: CR LF LF gives two breaks, and so
    // does CR CR LF.
    after_cr = c == '\r';
    if (lf_of_cr_lf) return;  // CR LF is one line break
    if (!decoded.well_formed) {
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
  // Each switch works on the result of the one before, so order matters: Lower then FirstCap turns
  // "ИВАН" into "Иван", the reverse gives "иван". Names that match no case switch, such as
  // MERGEFORMAT, change nothing.
  for (const std::string& format : instruction.text_formats) {
    if (text::EqualsIgnoringAsciiCase(format, "Upper")) text = ChangeCase(text, TextCase::kUpper);
    if (text::EqualsIgnoringAsciiCase(format, "Lower")) text = ChangeCase(text, TextCase::kLower);
    if (text::EqualsIgnoringAsciiCase(format, "FirstCap"))
      text = ChangeCase(text, TextCase::kFirstCap);
    if (text::EqualsIgnoringAsciiCase(format, "Caps")) text = ChangeCase(text, TextCase::kCaps);
  }
  return text;
}

}  // namespace engine
