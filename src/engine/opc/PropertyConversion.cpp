/*
 * Converts property values between the text stored in a value element and word::PropertyValue.
 * KindOfType sorts the element's type name into a kind, and both directions branch on it. Reading
 * through ParseStoredValue accepts only the XML spellings, while writing through StoredTextFor
 * also takes what a user types, such as a decimal comma or a Russian date, and returns one normal
 * form. The functions share no changing state, and nullopt is the one sign of failure: an unknown
 * type or a value that does not fit it.
 */
#include "engine/opc/PropertyConversion.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <system_error>

#include "engine/core/UnicodeText.h"

namespace engine {
namespace {

// Both bounds are inclusive.
struct IntegerRange {
  std::string_view type;
  std::int64_t min;
  std::int64_t max;
};

constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();

// The table also decides which types are integers at all: KindOfType asks it, so a new row takes
// effect for reading and writing at once.
constexpr IntegerRange kIntegerTypes[] = {
    {"i1", -128, 127},
    {"i2", -32768, 32767},
    {"i4", -2147483648LL, 2147483647LL},
    {"int", -2147483648LL, 2147483647LL},
    {"i8", kInt64Min, kInt64Max},
    {"ui1", 0, 255},
    {"ui2", 0, 65535},
    {"ui4", 0, 4294967295LL},
    {"uint", 0, 4294967295LL},
    // An unsigned 64-bit value above the signed range cannot be held; it reads as unknown.
    {"ui8", 0, kInt64Max},
};

// The result points into the constant table and stays valid; nullptr means the type is not an
// integer one.
const IntegerRange* IntegerRangeOf(std::string_view type) {
  for (const IntegerRange& range : kIntegerTypes) {
    if (range.type == type) return &range;
  }
  return nullptr;
}

// Leading and trailing blanks, as XML Schema allows around numbers and as a user may type.
std::string_view TrimBlanks(std::string_view text) {
  // Only these four ASCII characters count as blank, so a non-breaking space stays and makes a
  // number fail to parse.
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

std::optional<std::int64_t> ParseInteger(std::string_view text) {
  text = TrimBlanks(text);
  // std::from_chars does not accept a leading plus, so "+5" has to lose it first.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check refuses trailing text: "12a" stops at the "a" and gives nullopt. A number beyond
  // 64 bits comes back as an error, not as a clamped value.
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
    return std::nullopt;
  }
  return value;
}

// Whether a real may be written with the decimal comma, as a user types it.
enum class DecimalComma { kRefused, kAllowed };

std::optional<double> ParseReal(std::string_view text, DecimalComma comma) {
  std::string normalised(TrimBlanks(text));
  if (comma == DecimalComma::kAllowed) {
    // A comma is never a thousands separator: "1,234" reads as 1.234, and "1,234,5" becomes
    // "1.234.5" and fails at the second point.
    for (char& c : normalised) {
      if (c == ',') c = '.';
    }
  }
  std::string_view digits = normalised;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  // Tested before std::from_chars, which would also take "inf" and "nan" in other letter cases;
  // only these exact spellings get through. Number parsing itself does not depend on the locale.
  if (digits == "INF") return std::numeric_limits<double>::infinity();
  if (digits == "-INF") return -std::numeric_limits<double>::infinity();
  if (digits == "NaN") return std::numeric_limits<double>::quiet_NaN();
  double value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) {
    return std::nullopt;
  }
  if (!std::isfinite(value)) return std::nullopt;  // "inf" spelled another way
  return value;
}

// std::to_chars gives the shortest text that reads back as the same double: 0.1 becomes "0.1" and
// 1.0 becomes "1". That takes far fewer than 64 characters.
std::string FormatReal(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  char buffer[64];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return error == std::errc() ? std::string(buffer, end) : std::string("0");
}

// These are the four spellings of an XML Schema boolean, and case matters: "True" is refused.
std::optional<bool> ParseStoredBoolean(std::string_view text) {
  text = TrimBlanks(text);
  if (text == "true" || text == "1") return true;
  if (text == "false" || text == "0") return false;
  return std::nullopt;
}

// The input is case-folded before comparing, so "Да" and "TRUE" match; words added to these lists
// must be in folded form themselves.
std::optional<bool> ParseUserBoolean(std::string_view text) {
  const std::string folded = FoldCase(TrimBlanks(text));
  for (std::string_view yes : {"да", "истина", "true", "1"}) {
    if (folded == yes) return true;
  }
  for (std::string_view no : {"нет", "ложь", "false", "0"}) {
    if (folded == no) return false;
  }
  return std::nullopt;
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month is checked before it indexes kDays. 29 February passes for 2024 but not for 2023, and
// a leap second of 60 is refused.
bool IsValidDate(const word::DateTime& date) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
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
  // Stops at the width even if more digits follow; the caller's next check then fails on the extra
  // one. On failure pos may have moved, which is harmless as callers give up at once. Keep width
  // at 9 or less: 999999999 still fits an int, while ten digits might not.
  std::size_t digits = 0;
  value = 0;
  while (pos < text.size() && digits < width && text[pos] >= '0' && text[pos] <= '9') {
    value = value * 10 + (text[pos] - '0');
    ++pos;
    ++digits;
  }
  return digits_wanted == Digits::kExactly ? digits == width : digits > 0;
}

// Moves pos only on a match.
bool Expect(std::string_view text, std::size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

// Takes a date alone or with a time, where seconds, fraction and zone are optional. Parts left out
// keep the defaults of word::DateTime.
std::optional<word::DateTime> ParseIsoDate(std::string_view text) {
  word::DateTime date;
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
        // The fraction is checked for form and then dropped, since the value holds whole seconds.
        // A tenth digit stays unread and makes the whole text fail.
        int fraction = 0;
        if (!ReadNumber(text, pos, 9, Digits::kUpTo, fraction)) return std::nullopt;
      }
    }
    if (pos < text.size() && text[pos] == 'Z') {
      ++pos;
    } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
      ++pos;
      int hours = 0;
      int minutes = 0;
      if (!ReadNumber(text, pos, 2, Digits::kExactly, hours) || !Expect(text, pos, ':') ||
          !ReadNumber(text, pos, 2, Digits::kExactly, minutes)) {
        return std::nullopt;
      }
    }
  }
  // ReadNumber checks digit counts only, so a month of 13 is caught here, as is text left over
  // after the date.
  if (pos != text.size() || !IsValidDate(date)) return std::nullopt;
  return date;
}

// Day, month and hour may have one digit, the year needs four: "5.3.2024 9:07" is accepted,
// "05.03.24" is not.
std::optional<word::DateTime> ParseRussianDate(std::string_view text) {
  word::DateTime date;
  std::size_t pos = 0;
  if (!ReadNumber(text, pos, 2, Digits::kUpTo, date.day) || !Expect(text, pos, '.') ||
      !ReadNumber(text, pos, 2, Digits::kUpTo, date.month) || !Expect(text, pos, '.') ||
      !ReadNumber(text, pos, 4, Digits::kExactly, date.year)) {
    return std::nullopt;
  }
  // Whatever follows the year must be exactly one space and a time.
  if (pos < text.size()) {
    if (!Expect(text, pos, ' ')) return std::nullopt;
    if (!ReadNumber(text, pos, 2, Digits::kUpTo, date.hour) || !Expect(text, pos, ':') ||
        !ReadNumber(text, pos, 2, Digits::kExactly, date.minute)) {
      return std::nullopt;
    }
    // Text after the minutes must be a colon and two digits of seconds.
    if (pos < text.size() &&
        (!Expect(text, pos, ':') || !ReadNumber(text, pos, 2, Digits::kExactly, date.second))) {
      return std::nullopt;
    }
  }
  if (pos != text.size() || !IsValidDate(date)) return std::nullopt;
  return date;
}

// Booleans and dates leave number empty and are refused. Text is parsed first, so "+007" is stored
// as "7".
std::optional<std::string> IntegerText(const IntegerRange& range,
                                       const word::PropertyValue& value) {
  std::optional<std::int64_t> number;
  if (const auto* text = std::get_if<std::string>(&value)) {
    number = ParseInteger(*text);
  } else if (const auto* integer = std::get_if<std::int64_t>(&value)) {
    number = *integer;
  } else if (const auto* real = std::get_if<double>(&value)) {
    // A real counts only when it is whole: 3.0 gives "3", 3.5 gives nullopt. The limit 9.2e18 lies
    // just under the largest 64-bit integer, about 9.22e18, because converting a larger double
    // would be undefined behaviour.
    if (std::isfinite(*real) && std::trunc(*real) == *real && std::fabs(*real) < 9.2e18) {
      number = static_cast<std::int64_t>(*real);
    }
  }
  // Out of range means refusal, not clamping: 300 for "ui1" exceeds 255 and gives nullopt.
  if (!number || *number < range.min || *number > range.max) return std::nullopt;
  return std::to_string(*number);
}

// Typed text may use the comma, so "1,5" is stored as "1.5". Booleans and dates are refused.
std::optional<std::string> RealText(const word::PropertyValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) {
    std::optional<double> real = ParseReal(*text, DecimalComma::kAllowed);
    if (!real) return std::nullopt;
    return FormatReal(*real);
  }
  if (const auto* integer = std::get_if<std::int64_t>(&value)) {
    return FormatReal(static_cast<double>(*integer));
  }
  if (const auto* real = std::get_if<double>(&value)) return FormatReal(*real);
  return std::nullopt;
}

std::optional<std::string> BooleanText(const word::PropertyValue& value) {
  std::optional<bool> flag;
  if (const auto* text = std::get_if<std::string>(&value)) {
    flag = ParseUserBoolean(*text);
  } else if (const auto* boolean = std::get_if<bool>(&value)) {
    flag = *boolean;
  } else if (const auto* integer = std::get_if<std::int64_t>(&value)) {
    // Only 0 and 1 stand for a flag; 2 is refused rather than taken as true. Reals are not
    // accepted at all.
    if (*integer == 0 || *integer == 1) flag = *integer == 1;
  }
  if (!flag) return std::nullopt;
  return std::string(*flag ? "true" : "false");
}

std::optional<std::string> DateText(const word::PropertyValue& value) {
  std::optional<word::DateTime> date;
  if (const auto* text = std::get_if<std::string>(&value)) {
    date = ParseDate(*text);
  } else if (const auto* given = std::get_if<word::DateTime>(&value)) {
    // ParseDate has already validated dates from text, but one passed in as a value has not been
    // checked, so it is checked here before formatting.
    if (IsValidDate(*given)) date = *given;
  }
  if (!date) return std::nullopt;
  return FormatStoredDate(*date);
}

}  // namespace

// Expects the local name without a namespace prefix and matches it exactly. Money and decimal
// types are held as doubles.
StoredKind KindOfType(std::string_view type) {
  if (type == "lpwstr" || type == "lpstr" || type == "bstr") return StoredKind::kText;
  if (IntegerRangeOf(type) != nullptr) return StoredKind::kInteger;
  if (type == "r4" || type == "r8" || type == "decimal" || type == "cy") return StoredKind::kReal;
  if (type == "bool") return StoredKind::kBoolean;
  if (type == "filetime" || type == "date") return StoredKind::kDate;
  return StoredKind::kUnknown;
}

std::optional<word::PropertyValue> ParseStoredValue(std::string_view type, std::string_view text) {
  switch (KindOfType(type)) {
    case StoredKind::kText:
      // Text is returned as it stands, blanks included, and without decoding escapes.
      return word::PropertyValue(std::string(text));
    case StoredKind::kInteger: {
      std::optional<std::int64_t> number = ParseInteger(text);
      // Never null here, as KindOfType answers kInteger only for types in the table. StoredTextFor
      // dereferences the same lookup for that reason.
      const IntegerRange* range = IntegerRangeOf(type);
      if (!number || *number < range->min || *number > range->max) return std::nullopt;
      return word::PropertyValue(*number);
    }
    case StoredKind::kReal: {
      // Stored numbers use the point, so "1,5" in a part is unreadable although a user may type
      // it.
      std::optional<double> real = ParseReal(text, DecimalComma::kRefused);
      if (!real) {
        // XML Schema spells infinities and NaN in capitals; ParseReal knows those.
        return std::nullopt;
      }
      return word::PropertyValue(*real);
    }
    case StoredKind::kBoolean: {
      std::optional<bool> flag = ParseStoredBoolean(text);
      if (!flag) return std::nullopt;
      return word::PropertyValue(*flag);
    }
    case StoredKind::kDate: {
      // ParseIsoDate does not trim, so it is done here. ParseDate is not used because the Russian
      // form is only for typed input.
      std::optional<word::DateTime> date = ParseIsoDate(TrimBlanks(text));
      if (!date) return std::nullopt;
      return word::PropertyValue(*date);
    }
    case StoredKind::kUnknown:
      break;
  }
  return std::nullopt;
}

// The text kind takes any value, through its rendering; the other kinds refuse what they cannot
// represent. The caller gets plain text, not yet escaped for XML.
std::optional<std::string> StoredTextFor(std::string_view type, const word::PropertyValue& value) {
  switch (KindOfType(type)) {
    case StoredKind::kText:
      return word::RenderAsText(value);
    case StoredKind::kInteger:
      return IntegerText(*IntegerRangeOf(type), value);
    case StoredKind::kReal:
      return RealText(value);
    case StoredKind::kBoolean:
      return BooleanText(value);
    case StoredKind::kDate:
      return DateText(value);
    case StoredKind::kUnknown:
      break;
  }
  return std::nullopt;
}

// Trying the Russian form first cannot misread an ISO date: for "2024-03-15" it reads "20" as the
// day, then wants a point, finds "2" and gives up.
std::optional<word::DateTime> ParseDate(std::string_view text) {
  text = TrimBlanks(text);
  if (std::optional<word::DateTime> russian = ParseRussianDate(text)) return russian;
  return ParseIsoDate(text);
}

// The zero padding matters, as ParseIsoDate wants exact digit counts: 5 March 2024, 9:07 becomes
// "2024-03-05T09:07:00Z". Nothing is validated here, so pass a date that IsValidDate would accept;
// its 20 characters then fit the buffer.
std::string FormatStoredDate(const word::DateTime& date) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02dZ", date.year, date.month,
                date.day, date.hour, date.minute, date.second);
  return buffer;
}

}  // namespace engine
