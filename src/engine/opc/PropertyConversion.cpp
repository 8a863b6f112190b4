/*
 * Translates custom property values between their stored text and word::PropertyValue, in both
 * directions. Both conversions first sort the type name into a StoredKind, and integer types also
 * take their limits from a table. Reading a number and writing a value of a known type meet in
 * ValueOfType, which leaves the conversion to word::ValueOfKind; stored text, booleans and dates
 * are read without it. An unrecognised type gives nullopt either way, and the functions share
 * nothing but constant tables.
 */
#include "engine/opc/PropertyConversion.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <system_error>

namespace engine {
namespace {

struct IntegerType {
  std::string_view type;
  word::IntegerRange range;
};

constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();

// A row does two jobs: it makes KindOfType report the name as kInteger, and it gives ValueOfType
// the limits to convert within. A name added here needs no change in either function.
constexpr IntegerType kIntegerTypes[] = {
    {"i1", {-128, 127}},
    {"i2", {-32768, 32767}},
    {"i4", word::kInt32Range},
    {"int", word::kInt32Range},
    {"i8", {kInt64Min, kInt64Max}},
    {"ui1", {0, 255}},
    {"ui2", {0, 65535}},
    {"ui4", {0, 4294967295LL}},
    {"uint", {0, 4294967295LL}},
    // An unsigned 64-bit value above the signed range cannot be held; it reads as unknown.
    {"ui8", {0, kInt64Max}},
};

// The pointer leads into the constant table, so it stays valid. nullptr means "not an integer
// type", which KindOfType relies on; names match exactly, case included.
const word::IntegerRange* IntegerRangeOf(std::string_view type) {
  for (const IntegerType& integer : kIntegerTypes) {
    if (integer.type == type) return &integer.range;
  }
  return nullptr;
}

// The kind of value a known type holds.
std::optional<word::ValueKind> ValueKindOf(StoredKind kind) {
  switch (kind) {
    case StoredKind::kText:
      return word::ValueKind::kText;
    case StoredKind::kInteger:
      return word::ValueKind::kInteger;
    case StoredKind::kReal:
      return word::ValueKind::kReal;
    case StoredKind::kBoolean:
      return word::ValueKind::kBoolean;
    case StoredKind::kDate:
      return word::ValueKind::kDate;
    case StoredKind::kUnknown:
      break;
  }
  return std::nullopt;
}

// The value of type that value stands for, converted as the window's text is read.
std::optional<word::PropertyValue> ValueOfType(std::string_view type,
                                               const word::PropertyValue& value) {
  const std::optional<word::ValueKind> kind = ValueKindOf(KindOfType(type));
  if (!kind) return std::nullopt;
  // Types outside the integer table have no row, so a default range fills the argument. For "ui1"
  // the range passed is 0 to 255.
  const word::IntegerRange* range = IntegerRangeOf(type);
  return word::ValueOfKind(value, *kind, range ? *range : word::IntegerRange{});
}

// Infinities and NaN are spelled out first because std::to_chars would write "inf" and "nan", not
// the XML Schema forms. Other values get the shortest text that reads back as the same double,
// with a decimal point in any locale: 0.1 gives "0.1".
std::string FormatReal(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  char buffer[64];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  // std::to_chars writes no terminating zero, so the string is built from the range up to end.
  return error == std::errc() ? std::string(buffer, end) : std::string("0");
}

// XML Schema's lexical forms of a boolean, blanks around them allowed.
std::optional<bool> ParseStoredBoolean(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  // The comparison is case-sensitive: " true " passes once trimmed, "True" gives nullopt.
  if (text == "true" || text == "1") return true;
  if (text == "false" || text == "0") return false;
  return std::nullopt;
}

// The stored text of a typed value.
struct StoredText {
  // std::visit needs an overload for each alternative, the empty one included, which becomes empty
  // text.
  std::string operator()(std::monostate) const { return {}; }
  std::string operator()(const std::string& text) const { return text; }
  std::string operator()(std::int64_t number) const { return std::to_string(number); }
  std::string operator()(double number) const { return FormatReal(number); }
  std::string operator()(bool flag) const { return flag ? "true" : "false"; }
  std::string operator()(const word::DateTime& date) const { return FormatStoredDate(date); }
};

}  // namespace

StoredKind KindOfType(std::string_view type) {
  if (type == "lpwstr" || type == "lpstr" || type == "bstr") return StoredKind::kText;
  if (IntegerRangeOf(type) != nullptr) return StoredKind::kInteger;
  // These types share one kind and are held as a double, so a "decimal" or "cy" with more digits
  // than a double carries loses the excess.
  if (type == "r4" || type == "r8" || type == "decimal" || type == "cy") return StoredKind::kReal;
  if (type == "bool") return StoredKind::kBoolean;
  if (type == "filetime" || type == "date") return StoredKind::kDate;
  return StoredKind::kUnknown;
}

std::optional<word::PropertyValue> ParseStoredValue(std::string_view type, std::string_view text) {
  switch (KindOfType(type)) {
    case StoredKind::kText:
      return word::PropertyValue(std::string(text));
    case StoredKind::kInteger:
    case StoredKind::kReal:
      // Numbers are stored with a decimal point; the comma is the window's.
      if (text.find(',') != std::string_view::npos) return std::nullopt;
      // The text is wrapped as a text value so that ValueOfKind parses it, within the type's
      // range. An "i4" of "12,5" never gets this far: the comma has already refused it.
      return ValueOfType(type, std::string(text));
    case StoredKind::kBoolean: {
      std::optional<bool> flag = ParseStoredBoolean(text);
      if (!flag) return std::nullopt;
      return word::PropertyValue(*flag);
    }
    case StoredKind::kDate: {
      std::optional<word::DateTime> date = word::ParseIsoDate(text);
      if (!date) return std::nullopt;
      return word::PropertyValue(*date);
    }
    case StoredKind::kUnknown:
      break;
  }
  return std::nullopt;
}

std::optional<std::string> StoredTextFor(std::string_view type, const word::PropertyValue& value) {
  // Converting first means the output follows the property's type, not the alternative the caller
  // passed in.
  const std::optional<word::PropertyValue> typed = ValueOfType(type, value);
  if (!typed) return std::nullopt;
  return std::visit(StoredText{}, *typed);
}

std::string FormatStoredDate(const word::DateTime& date) {
  char buffer[32];
  // The fields are written as they stand and "Z" is appended without any time zone conversion, so
  // the date must already be in UTC.
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02dZ", date.year, date.month,
                date.day, date.hour, date.minute, date.second);
  return buffer;
}

std::string TypeDescription(std::string_view type) {
  if (const std::optional<word::ValueKind> kind = ValueKindOf(KindOfType(type))) {
    return word::KindDescription(*kind);
  }
  return "тип " + std::string(type);
}

// The element type Word's type code stands for, or "" for an unknown code.
std::string_view TypeOfCode(int type_code) {
  // A code that matches no case leaves the switch and yields an empty view. The other results view
  // string literals, so they outlive the call.
  switch (static_cast<word::PropertyType>(type_code)) {
    case word::PropertyType::kNumber:
      return "i4";
    case word::PropertyType::kBoolean:
      return "bool";
    case word::PropertyType::kDate:
      return "filetime";
    case word::PropertyType::kString:
      return "lpwstr";
    case word::PropertyType::kFloat:
      return "r8";
  }
  return {};
}

}  // namespace engine
