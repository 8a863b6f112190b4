#include "props/PropertyTable.h"

#include <ctime>
#include <string>

namespace props {
namespace {

struct Entry {
  std::string_view key;
  std::string_view default_value;  // empty for the two computed years
};

// Keys and defaults, index 0 to 29. The defaults of the derived entries (12 to 29) are what
// SplitFullName gives for the person defaults; the default code is the code of year 00 and
// number 01. Tests check both against those functions.
constexpr std::array<Entry, kPropCount> kTable{{
    {"код", "КЕДР.090000.001ПЗ"},
    {"тема", "Тема проекта"},
    {"студ", "Студент Имя Отчество"},
    {"рук", "Дубровин Глеб Глебович"},
    {"рец", "Рецензент Имя Отчество"},
    {"конс", "Консультант Имя Отчество"},
    {"зк", "Левонян Тигран Тигранович"},
    {"нк", "Дубровин Глеб Глебович"},
    {"уч-груп", "1ПО-50Д"},
    {"уч-ном", "1"},
    {"год-поступления", ""},
    {"уч-год", ""},
    {"студ-ф", "Студент"},
    {"студ-и", "И"},
    {"студ-о", "О"},
    {"рук-ф", "Дубровин"},
    {"рук-и", "Г"},
    {"рук-о", "Г"},
    {"рец-ф", "Рецензент"},
    {"рец-и", "И"},
    {"рец-о", "О"},
    {"конс-ф", "Консультант"},
    {"конс-и", "И"},
    {"конс-о", "О"},
    {"зк-ф", "Левонян"},
    {"зк-и", "Т"},
    {"зк-о", "Т"},
    {"нк-ф", "Дубровин"},
    {"нк-и", "Г"},
    {"нк-о", "Г"},
}};

constexpr std::array<std::string_view, kPropCount> MakeKeys() {
  std::array<std::string_view, kPropCount> keys{};
  for (std::size_t i = 0; i < kTable.size(); ++i) keys[i] = kTable[i].key;
  return keys;
}

constexpr std::array<std::string_view, kPropCount> kKeys = MakeKeys();

}  // namespace

const std::array<std::string_view, kPropCount>& PropertyKeys() { return kKeys; }

int CurrentLocalYear() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_year + 1900;
}

PropertyTable BuildPropertyTable(const YearSource& year_source) {
  PropertyTable table;
  table.PropNames.reserve(kPropCount);
  table.PropDefaults.reserve(kPropCount);
  for (const Entry& entry : kTable) {
    table.PropNames.emplace_back(entry.key);
    table.PropDefaults.emplace_back(entry.default_value);
  }
  const int two_digit_year = year_source() % 100;
  table.PropDefaults[kEntryYearIndex] = std::to_string(two_digit_year - 5);
  table.PropDefaults[kIssueYearIndex] = std::to_string(two_digit_year);
  table.PropValues.resize(table.PropNames.size());
  return table;
}

}  // namespace props
