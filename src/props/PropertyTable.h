#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "word/PropertyValue.h"

namespace props {

// The 30 custom properties the program manages. Indices 0 to 11 are the window's fields
// tText(0) to tText(11); 12 to 29 are, three by three, the surname and the two initials of
// the six persons at indices 2 to 7.
inline constexpr int kPropCount = 30;
inline constexpr int kCodeIndex = 0;
inline constexpr int kTopicIndex = 1;
inline constexpr int kFirstPersonIndex = 2;
inline constexpr int kLastPersonIndex = 7;
inline constexpr int kGroupIndex = 8;
inline constexpr int kNumberIndex = 9;
inline constexpr int kEntryYearIndex = 10;
inline constexpr int kIssueYearIndex = 11;
inline constexpr int kFieldCount = 12;

// Index of the surname entry of the person at index person (2 to 7); the two initials follow.
constexpr int SurnameIndex(int person) { return 12 + 3 * (person - kFirstPersonIndex); }

// The keys, index 0 to 29, exactly as they are stored in documents.
const std::array<std::string_view, kPropCount>& PropertyKeys();

// Where the current year comes from; tests give a fixed one.
using YearSource = std::function<int()>;
// The year of the current local date.
int CurrentLocalYear();

// The three parallel tables. PropNames and PropDefaults are fixed once built; PropValues
// holds what the last load read from a document (all empty until then).
struct PropertyTable {
  std::vector<std::string> PropNames;
  std::vector<std::string> PropDefaults;
  std::vector<word::PropertyValue> PropValues;
};

// Builds the tables; the defaults of indices 10 and 11 are (Y mod 100) - 5 and Y mod 100 of
// the year Y that year_source gives, in plain decimal.
PropertyTable BuildPropertyTable(const YearSource& year_source = CurrentLocalYear);

}  // namespace props
