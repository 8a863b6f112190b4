#pragma once

#include <cstdint>
#include <string>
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

}  // namespace word
