/*
 * Checks the table of thirty property names, defaults and values that the other property code
 * indexes by position. The year comes in as a function, so most tests build the table for a fixed
 * year and get the same defaults on any day. Twelve base entries come first, followed by three
 * derived entries for each person, and the tests tie those derived names and defaults to the
 * person's own entry.
 */
#include "props/PropertyTable.h"

#include <ostream>

#include <gtest/gtest.h>

#include "TestConstants.h"
#include "props/DocCode.h"
#include "props/Names.h"
#include "props/Text.h"

namespace props {
namespace {

// The lambda captures the year by value, so it does not depend on this function's parameter
// staying alive.
PropertyTable TableOfYear(int year) {
  return BuildPropertyTable([year] { return year; });
}

TEST(PropertyTableTest, HoldsTheThirtyKeysAndDefaultsOfTheTitlePage) {
  const PropertyTable table = TableOfYear(2017);
  const auto& expected = test_constants::kTitleProperties;
  // The sizes are asserted first because the loop below indexes all three arrays by the expected
  // list.
  ASSERT_EQ(table.PropNames.size(), expected.size());
  ASSERT_EQ(table.PropDefaults.size(), expected.size());
  ASSERT_EQ(table.PropValues.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(table.PropNames[i], expected[i].key) << "index " << i;
    // The two years are computed; their rows check them.
    if (!expected[i].default_value.empty()) {
      EXPECT_EQ(table.PropDefaults[i], expected[i].default_value) << "index " << i;
    }
    // A new table holds no values at all, not even the defaults; loading a document fills them in.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(table.PropValues[i])) << "index " << i;
  }
}

TEST(PropertyTableTest, DerivedKeysFollowTheirPerson) {
  const PropertyTable table = TableOfYear(2017);
  const char* const suffixes[] = {"-ф", "-и", "-о"};
  // The three parts follow each other in the order surname, first initial, patronymic initial.
  // Person 2 owns 12 to 14 and person 7 owns 27 to 29, so adding 0, 1 or 2 to SurnameIndex reaches
  // each part.
  for (int person = kFirstPersonIndex; person <= kLastPersonIndex; ++person) {
    for (int part = 0; part < 3; ++part) {
      EXPECT_EQ(table.PropNames[static_cast<std::size_t>(SurnameIndex(person) + part)],
                table.PropNames[static_cast<std::size_t>(person)] + suffixes[part])
          << "person " << person;
    }
  }
  // The last derived entry must also be the last of the table: 27 + 2 = 29 = 30 - 1.
  EXPECT_EQ(SurnameIndex(kLastPersonIndex) + 2, kPropCount - 1);
}

TEST(PropertyTableTest, DerivedDefaultsAreWhatNormalisationGives) {
  const PropertyTable table = TableOfYear(2017);
  for (int person = kFirstPersonIndex; person <= kLastPersonIndex; ++person) {
    NameParts parts;
    // Splits the person's default name afresh, so changing that default without its surname and
    // initials fails here.
    ASSERT_TRUE(SplitFullName(table.PropDefaults[static_cast<std::size_t>(person)], parts));
    const auto base = static_cast<std::size_t>(SurnameIndex(person));
    EXPECT_EQ(table.PropDefaults[base], parts.surname) << "person " << person;
    EXPECT_EQ(table.PropDefaults[base + 1], FirstCharacter(parts.first_name));
    EXPECT_EQ(table.PropDefaults[base + 2], FirstCharacter(parts.patronymic));
  }
}

TEST(PropertyTableTest, DefaultCodeIsTheCodeOfYear00AndNumber01) {
  EXPECT_EQ(TableOfYear(2017).PropDefaults[kCodeIndex], KodFromFields("00", "01"));
}

struct YearCase {
  int year;
  std::string entry_year;
  std::string issue_year;
  friend void PrintTo(const YearCase& row, std::ostream* out) { *out << row.year; }
};

class ComputedDefaultsTest : public testing::TestWithParam<YearCase> {};

TEST_P(ComputedDefaultsTest, YearsArePlainDecimal) {
  const PropertyTable table = TableOfYear(GetParam().year);
  EXPECT_EQ(table.PropDefaults[kEntryYearIndex], GetParam().entry_year) << GetParam().year;
  EXPECT_EQ(table.PropDefaults[kIssueYearIndex], GetParam().issue_year) << GetParam().year;
}

// Both years start from the year modulo 100, and the entry year is five less: 2017 gives 17 and
// 12. Neither is padded or wrapped, so 2005 gives "5" and "0", and 2000 gives "0" and "-5".
INSTANTIATE_TEST_SUITE_P(Years, ComputedDefaultsTest,
                         testing::Values(YearCase{2000, "-5", "0"}, YearCase{2005, "0", "5"},
                                         YearCase{2006, "1", "6"}, YearCase{2007, "2", "7"},
                                         YearCase{2008, "3", "8"}, YearCase{2009, "4", "9"},
                                         YearCase{2017, "12", "17"}, YearCase{2099, "94", "99"},
                                         YearCase{2026, "21", "26"}),
                         [](const auto& row) { return std::to_string(row.param.year); });

// Called without an argument, the builder takes the year from the local clock.
TEST(PropertyTableTest, DefaultYearComesFromTheClock) {
  const PropertyTable table = BuildPropertyTable();
  EXPECT_EQ(table.PropDefaults[kIssueYearIndex], std::to_string(CurrentLocalYear() % 100));
}

}  // namespace
}  // namespace props
