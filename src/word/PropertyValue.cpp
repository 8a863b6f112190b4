/*
 * Renders property values as Russian text and converts them from one kind to another. ValueOfKind
 * picks a helper by the wanted kind; the helper looks at which alternative the value holds, parses
 * it if it is text, and answers nullopt when it does not fit, which Held passes on. The parsers
 * accept a text only when it is used up to its end, so trailing characters make them fail. Nothing
 * is shared between calls.
 */
#include "word/PropertyValue.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>

#include "unicodemodule/Unicode.h"

namespace word {
namespace {

// Infinities and NaN are answered first, because printf would spell them as English words.
std::string RenderReal(double value) {
  if (!std::isfinite(value)) return std::isnan(value) ? "NaN" : (value > 0 ? "∞" : "-∞");
  // 15 significant digits show what a user typed without binary noise (0.1 stays "0,1").
  char buffer[64];
  // The g format drops trailing zeros and turns to an exponent for large numbers: 2.0 gives "2",
  // 1e15 gives "1e+15". Sign, 15 digits, point and exponent fit well within 64 bytes.
  std::snprintf(buffer, sizeof buffer, "%.15g", value);
  std::string text = buffer;
  // Where the C locale already writes a comma, this loop finds nothing to change.
  for (char& c : text) {
    if (c == '.') c = ',';
  }
  return text;
}

// Only the day is shown; hours, minutes and seconds are left out. 5 March 2024, 14:30 becomes
// "05.03.2024".
std::string RenderDate(const DateTime& date) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%02d.%02d.%04d", date.day, date.month, date.year);
  return buffer;
}

// std::visit calls the overload for the alternative held. Each type has an exact match, so a bool
// shows as "Да" or "Нет" and is not converted to a number.
struct Renderer {
  std::string operator()(std::monostate) const { return {}; }
  std::string operator()(const std::string& text) const { return text; }
  std::string operator()(std::int64_t number) const { return std::to_string(number); }
  std::string operator()(double number) const { return RenderReal(number); }
  std::string operator()(bool flag) const { return flag ? "Да" : "Нет"; }
  std::string operator()(const DateTime& date) const { return RenderDate(date); }
};

// Leading and trailing blanks, as XML Schema allows around numbers and as a user may type.
std::string_view TrimBlanks(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  // A view into the caller's characters, valid only as long as they are; a text of blanks alone
  // comes back empty.
  return text;
}

std::optional<std::int64_t> ParseInteger(std::string_view text) {
  text = TrimBlanks(text);
  // std::from_chars takes a minus sign but no plus, so the plus is removed beforehand.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Three ways to fail: no number or one too large for 64 bits (error), characters left over as in
  // "12abc" (end), and no text at all.
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
    return std::nullopt;
  }
  return value;
}

// A real with a decimal point or comma; "INF", "-INF" and "NaN" as XML Schema spells them.
std::optional<double> ParseReal(std::string_view text) {
  // Copied because the comma is replaced in place; digits below points into this string, so it has
  // to stay alive and unchanged.
  std::string normalised(TrimBlanks(text));
  for (char& c : normalised) {
    if (c == ',') c = '.';
  }
  std::string_view digits = normalised;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  // These spellings are matched exactly, capitals included, before from_chars, which would also
  // take other spellings of infinity and NaN.
  if (digits == "INF") return std::numeric_limits<double>::infinity();
  if (digits == "-INF") return -std::numeric_limits<double>::infinity();
  if (digits == "NaN") return std::numeric_limits<double>::quiet_NaN();
  double value = 0;
  // from_chars expects a point whatever the locale: "1,5" is read as 1.5, while "1,234.5" has
  // become "1.234.5", stops at the second point and is refused.
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) {
    return std::nullopt;
  }
  if (!std::isfinite(value)) return std::nullopt;  // "inf" spelled another way
  return value;
}

// Case does not matter, as the text is folded first; the words in both lists must therefore be
// written in folded form. Any other text, "2" for example, is neither yes nor no.
std::optional<bool> ParseBoolean(std::string_view text) {
  const std::string folded = unicodemodule::FoldCase(TrimBlanks(text));
  for (std::string_view yes : {"да", "истина", "true", "1"}) {
    if (folded == yes) return true;
  }
  for (std::string_view no : {"нет", "ложь", "false", "0"}) {
    if (folded == no) return false;
  }
  return std::nullopt;
}

// 2024 and 2000 are leap years, 1900 is not.
bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

bool IsValidDate(const DateTime& date) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month has to be checked before it serves as an index into kDays.
  if (date.year < 1 || date.year > 9999 || date.month < 1 || date.month > 12) return false;
  const int days = kDays[date.month - 1] + (date.month == 2 && IsLeapYear(date.year) ? 1 : 0);
  return date.day >= 1 && date.day <= days && date.hour >= 0 && date.hour <= 23 &&
         date.minute >= 0 && date.minute <= 59 && date.second >= 0 && date.second <= 59;
}

// How many digits a number of ReadNumber has: exactly its width, or 1 up to it.
enum class Digits { kExactly, kUpTo };

// Reads `width` digits (or 1 to `width` for kUpTo) at text[pos].
bool ReadNumber(std::string_view text, std::size_t& pos, std::size_t width, Digits digits_wanted,
                int& value) {
  // On failure pos and value may already have changed, so callers give up on the whole text
  // instead of trying again from pos. Widths stay at 9 or less here, which an int can hold.
  std::size_t digits = 0;
  value = 0;
  while (pos < text.size() && digits < width && text[pos] >= '0' && text[pos] <= '9') {
    value = value * 10 + (text[pos] - '0');
    ++pos;
    ++digits;
  }
  // A digit beyond the width is not looked at: "123" with width 2 reads 12 and leaves "3" for the
  // next step to refuse.
  return digits_wanted == Digits::kExactly ? digits == width : digits > 0;
}

// Moves pos only on a match; at the end of the text it fails without reading.
bool Expect(std::string_view text, std::size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

// Day, month and hour may have one digit, the year needs four: "5.3.2024" and "05.03.2024 9:05"
// both pass, "5.3.24" does not.
std::optional<DateTime> ParseRussianDate(std::string_view text) {
  DateTime date;
  std::size_t pos = 0;
  if (!ReadNumber(text, pos, 2, Digits::kUpTo, date.day) || !Expect(text, pos, '.') ||
      !ReadNumber(text, pos, 2, Digits::kUpTo, date.month) || !Expect(text, pos, '.') ||
      !ReadNumber(text, pos, 4, Digits::kExactly, date.year)) {
    return std::nullopt;
  }
  if (pos < text.size()) {
    if (!Expect(text, pos, ' ')) return std::nullopt;
    if (!ReadNumber(text, pos, 2, Digits::kUpTo, date.hour) || !Expect(text, pos, ':') ||
        !ReadNumber(text, pos, 2, Digits::kExactly, date.minute)) {
      return std::nullopt;
    }
    // Seconds may be missing, but whatever follows the minutes has to be a colon and two digits.
    if (pos < text.size() &&
        (!Expect(text, pos, ':') || !ReadNumber(text, pos, 2, Digits::kExactly, date.second))) {
      return std::nullopt;
    }
  }
  // The digits alone do not make a date: 31.02.2024 reads without trouble and is refused only
  // here.
  if (pos != text.size() || !IsValidDate(date)) return std::nullopt;
  return date;
}

std::optional<std::int64_t> IntegerOf(const PropertyValue& value, IntegerRange range) {
  std::optional<std::int64_t> number;
  if (const auto* text = std::get_if<std::string>(&value)) {
    number = ParseInteger(*text);
  } else if (const auto* integer = std::get_if<std::int64_t>(&value)) {
    number = *integer;
  } else if (const auto* real = std::get_if<double>(&value)) {
    // A real passes only if it is whole: 3.0 gives 3, 3.5 gives nothing. The bound lies just under
    // 2^63 (about 9.22e18), since casting a larger value to int64 is undefined.
    if (std::isfinite(*real) && std::trunc(*real) == *real && std::fabs(*real) < 9.2e18) {
      number = static_cast<std::int64_t>(*real);
    }
  }
  // Both ends of the range are allowed. Booleans, dates and the empty value reach this line
  // without a number and are refused too.
  if (!number || *number < range.min || *number > range.max) return std::nullopt;
  return number;
}

std::optional<double> RealOf(const PropertyValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return ParseReal(*text);
  // Beyond 2^53 a double cannot hold every integer, so large ones may be rounded.
  if (const auto* integer = std::get_if<std::int64_t>(&value)) {
    return static_cast<double>(*integer);
  }
  if (const auto* real = std::get_if<double>(&value)) return *real;
  return std::nullopt;
}

std::optional<bool> BooleanOf(const PropertyValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return ParseBoolean(*text);
  if (const auto* boolean = std::get_if<bool>(&value)) return *boolean;
  if (const auto* integer = std::get_if<std::int64_t>(&value)) {
    // Only 0 and 1 stand for a boolean; other integers fall through to nullopt, as reals do.
    if (*integer == 0 || *integer == 1) return *integer == 1;
  }
  return std::nullopt;
}

std::optional<DateTime> DateOf(const PropertyValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return ParseDate(*text);
  if (const auto* given = std::get_if<DateTime>(&value)) {
    // A DateTime can be filled in without any parser, so its fields are checked here as well.
    if (IsValidDate(*given)) return *given;
  }
  return std::nullopt;
}

// The value of an optional typed result, or nullopt.
template <class T>
std::optional<PropertyValue> Held(const std::optional<T>& typed) {
  if (!typed) return std::nullopt;
  return PropertyValue(*typed);
}

}  // namespace

std::string RenderAsText(const PropertyValue& value) { return std::visit(Renderer{}, value); }

// Text succeeds for every value, the empty one included, which becomes "". The range matters for
// integers only.
std::optional<PropertyValue> ValueOfKind(const PropertyValue& value, ValueKind kind,
                                         IntegerRange range) {
  switch (kind) {
    case ValueKind::kText:
      return PropertyValue(RenderAsText(value));
    case ValueKind::kInteger:
      return Held(IntegerOf(value, range));
    case ValueKind::kReal:
      return Held(RealOf(value));
    case ValueKind::kBoolean:
      return Held(BooleanOf(value));
    case ValueKind::kDate:
      return Held(DateOf(value));
  }
  return std::nullopt;
}

std::string KindDescription(ValueKind kind) {
  switch (kind) {
    case ValueKind::kText:
      return "текст";
    case ValueKind::kInteger:
      return "целое число";
    case ValueKind::kReal:
      return "число";
    case ValueKind::kBoolean:
      return "да или нет";
    case ValueKind::kDate:
      return "дата";
  }
  return {};
}

std::optional<ValueKind> KindOfTypeCode(int type_code) {
  // A code that names no PropertyType matches no case and ends in nullopt below.
  switch (static_cast<PropertyType>(type_code)) {
    case PropertyType::kNumber:
      return ValueKind::kInteger;
    case PropertyType::kBoolean:
      return ValueKind::kBoolean;
    case PropertyType::kDate:
      return ValueKind::kDate;
    case PropertyType::kString:
      return ValueKind::kText;
    case PropertyType::kFloat:
      return ValueKind::kReal;
  }
  return std::nullopt;
}

// The two forms cannot be confused: the Russian one needs a point after at most two digits, the
// ISO one a hyphen after four.
std::optional<DateTime> ParseDate(std::string_view text) {
  text = TrimBlanks(text);
  if (std::optional<DateTime> russian = ParseRussianDate(text)) return russian;
  return ParseIsoDate(text);
}

// Widths are fixed, unlike in the Russian form: "2024-3-5" is refused. The time is optional, and
// within it the seconds, the fraction and the zone.
std::optional<DateTime> ParseIsoDate(std::string_view text) {
  text = TrimBlanks(text);
  DateTime date;
  std::size_t pos = 0;
  if (!ReadNumber(text, pos, 4, Digits::kExactly, date.year) || !Expect(text, pos, '-') ||
      !ReadNumber(text, pos, 2, Digits::kExactly, date.month) || !Expect(text, pos, '-') ||
      !ReadNumber(text, pos, 2, Digits::kExactly, date.day)) {
    return std::nullopt;
  }
  if (pos < text.size() && (text[pos] == 'T' || text[pos] == ' ')) {
    ++pos;
    if (!ReadNumber(text, pos, 2, Digits::kExactly, date.hour) || !Expect(text, pos, ':') ||
        !ReadNumber(text, pos, 2, Digits::kExactly, date.minute)) {
      return std::nullopt;
    }
    if (pos < text.size() && text[pos] == ':') {
      ++pos;
      if (!ReadNumber(text, pos, 2, Digits::kExactly, date.second)) return std::nullopt;
      if (pos < text.size() && text[pos] == '.') {
        ++pos;
        // Read only to get past it: the fraction is dropped without rounding, so 07.999 stays
        // second 7.
        int fraction = 0;
        if (!ReadNumber(text, pos, 9, Digits::kUpTo, fraction)) return std::nullopt;
      }
    }
    if (pos < text.size() && text[pos] == 'Z') {
      ++pos;
    } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
      ++pos;
      // The offset is checked for its form but not applied: "2024-03-05T10:00:00+03:00" keeps hour
      // 10, the time as written.
      int hours = 0;
      int minutes = 0;
      if (!ReadNumber(text, pos, 2, Digits::kExactly, hours) || !Expect(text, pos, ':') ||
          !ReadNumber(text, pos, 2, Digits::kExactly, minutes)) {
        return std::nullopt;
      }
    }
  }
  if (pos != text.size() || !IsValidDate(date)) return std::nullopt;
  return date;
}

PropertyValue CopyOf(const PropertyValue& value) {
  // Made in place from the alternative: when that throws, no variant exists yet to destroy.
  return std::visit(
      [](const auto& alternative) {
        // The lambda sees a const reference, while in_place_type needs the bare alternative type,
        // hence the decay. Naming the type keeps the copy in the same alternative as the original.
        return PropertyValue(std::in_place_type<std::decay_t<decltype(alternative)>>, alternative);
      },
      value);
}

}  // namespace word
