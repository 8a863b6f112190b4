#include "word/PropertyValue.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <type_traits>
#include <utility>

namespace word {
namespace {

std::string RenderReal(double value) {
  if (!std::isfinite(value)) return std::isnan(value) ? "NaN" : (value > 0 ? "∞" : "-∞");
  // 15 significant digits show what a user typed without binary noise (0.1 stays "0,1").
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.15g", value);
  std::string text = buffer;
  for (char& c : text) {
    if (c == '.') c = ',';
  }
  return text;
}

std::string RenderDate(const DateTime& date) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%02d.%02d.%04d", date.day, date.month, date.year);
  return buffer;
}

struct Renderer {
  std::string operator()(std::monostate) const { return {}; }
  std::string operator()(const std::string& text) const { return text; }
  std::string operator()(std::int64_t number) const { return std::to_string(number); }
  std::string operator()(double number) const { return RenderReal(number); }
  std::string operator()(bool flag) const { return flag ? "Да" : "Нет"; }
  std::string operator()(const DateTime& date) const { return RenderDate(date); }
};

}  // namespace

std::string RenderAsText(const PropertyValue& value) { return std::visit(Renderer{}, value); }

PropertyValue CopyOf(const PropertyValue& value) {
  // Made in place from the alternative: when that throws, no variant exists yet to destroy.
  return std::visit(
      [](const auto& alternative) {
        return PropertyValue(std::in_place_type<std::decay_t<decltype(alternative)>>, alternative);
      },
      value);
}

}  // namespace word
