#include "props/FieldRules.h"

#include "props/PropertyTable.h"
#include "text/Ascii.h"
#include "text/Utf8.h"

namespace props {
namespace {

constexpr int kNameLengthLimit = 100;
constexpr int kGroupLengthLimit = 10;
constexpr int kTwoDigitLengthLimit = 2;

bool IsTwoDigitField(int index) {
  return index == kNumberIndex || index == kEntryYearIndex || index == kIssueYearIndex;
}

// Whether field index may hold the character at all (Backspace aside, which only edits).
bool HoldsCharacter(int index, char32_t code) {
  if (IsTwoDigitField(index)) return code >= U'0' && code <= U'9';
  if (index == kGroupIndex) return code != U' ';
  return true;
}

// The characters a field refuses are ASCII (the space, everything but digits), so a byte of a
// longer UTF-8 sequence, never one of them, is refused exactly when its character is.
bool HoldsEveryByte(int index, std::string_view text) {
  for (const char c : text) {
    if (!HoldsCharacter(index, static_cast<unsigned char>(c))) return false;
  }
  return true;
}

}  // namespace

int FieldLengthLimit(int index) {
  if (index >= kFirstPersonIndex && index <= kLastPersonIndex) return kNameLengthLimit;
  if (index == kGroupIndex) return kGroupLengthLimit;
  if (IsTwoDigitField(index)) return kTwoDigitLengthLimit;
  return 0;
}

bool AcceptsTypedCharacter(int index, char32_t code) {
  return code == U'\b' || HoldsCharacter(index, code);
}

std::string ValueProblem(int index, std::string_view value) {
  const auto limit = static_cast<std::size_t>(FieldLengthLimit(index));
  const bool too_long = limit > 0 && text::CodePointCount(value) > limit;
  if (IsTwoDigitField(index)) {
    return too_long || !HoldsEveryByte(index, value) ? "не больше двух цифр" : "";
  }
  if (too_long) return "не длиннее " + std::to_string(limit) + " символов";
  if (!HoldsEveryByte(index, value)) return "без пробелов";
  return {};
}

std::string YearAsTwoDigits(int index, std::string_view value) {
  const bool year = index == kEntryYearIndex || index == kIssueYearIndex;
  const bool four_digits = value.size() == 4 && HoldsEveryByte(index, value);
  return std::string(year && four_digits ? value.substr(2) : value);
}

bool SpellCheckAllowed(std::string_view topic) { return !text::Trim(topic).empty(); }

}  // namespace props
