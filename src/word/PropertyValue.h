#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace word {

// A calendar date and time of a date-typed custom property (no time zone, as Word shows it).
struct DateTime {
  int year = 1900;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;

  friend bool operator==(const DateTime&, const DateTime&) = default;
};

// The value of a custom document property: empty, text, integer, real, boolean or date-time.
using PropertyValue =
    std::variant<std::monostate, std::string, std::int64_t, double, bool, DateTime>;

// A copy of value that is safe to make where memory may run out: a std::bad_alloc while it
// copies a text leaves nothing half made. (The copy constructor of std::variant in GCC 12's
// library then destroys an alternative it never made, and the program crashes.)
PropertyValue CopyOf(const PropertyValue& value);

// Word's type codes for CustomDocumentProperties.Add.
enum class PropertyType : int {
  kNumber = 1,
  kBoolean = 2,
  kDate = 3,
  kString = 4,
  kFloat = 5,
};

// Renders a value as text for a field of the window: integers in decimal, reals with the
// Russian decimal comma, booleans as "Да"/"Нет", dates as ДД.ММ.ГГГГ, empty as "".
std::string RenderAsText(const PropertyValue& value);

// What a typed property holds, whatever a backend calls its type.
enum class ValueKind { kText, kInteger, kReal, kBoolean, kDate };

// The integers a property of kInteger can hold.
struct IntegerRange {
  std::int64_t min = std::numeric_limits<std::int64_t>::min();
  std::int64_t max = std::numeric_limits<std::int64_t>::max();
};
inline constexpr IntegerRange kInt32Range{-2147483648LL, 2147483647LL};

// The other way from RenderAsText: the value of kind that value stands for, or nullopt when
// it does not fit. Text is read the way a user writes it: integers in decimal, reals with a
// comma or a point, "Да"/"Нет" (also "истина"/"ложь", "true"/"false", "1"/"0", in any case),
// dates as ДД.ММ.ГГГГ with an optional time, or ISO 8601; blanks around it do not count. A
// value of another kind fits when nothing is lost (a whole real as an integer, 0 or 1 as a
// boolean, an integer as a real); every value fits kText, as RenderAsText shows it. An
// integer outside range does not fit.
std::optional<PropertyValue> ValueOfKind(const PropertyValue& value, ValueKind kind,
                                         IntegerRange range = {});

// How a message names what a property of kind holds: "текст", "целое число", "число", "да или
// нет", "дата".
std::string KindDescription(ValueKind kind);

// The kind of Word's type code (PropertyType), or nullopt for a code Word does not have.
std::optional<ValueKind> KindOfTypeCode(int type_code);

// A date as the user writes it (ДД.ММ.ГГГГ [ЧЧ:ММ[:СС]]) or as ISO 8601 (ParseIsoDate).
std::optional<DateTime> ParseDate(std::string_view text);
// A date in ISO 8601: ГГГГ-ММ-ДД[THH:MM[:SS[.fff]]][Z|±HH:MM], the offset ignored, blanks
// around it too.
std::optional<DateTime> ParseIsoDate(std::string_view text);

}  // namespace word
