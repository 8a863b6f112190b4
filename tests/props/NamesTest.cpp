/*
 * Feeds full names through SplitFullName and compares the return value and all four outputs:
 * surname, first name, patronymic and the rebuilt full name. Words are separated by the blank
 * U+0020 only, and each part has its case normalised. The rebuilt name keeps its separators even
 * when parts are missing, which explains the trailing blanks in many expected values.
 */
#include "props/Names.h"

#include <ostream>

#include <gtest/gtest.h>

namespace props {
namespace {

// The flag is the expected return value; it is false only in the row with empty input.
struct NameCase {
  const char* rule;
  std::string input;
  bool flag;
  NameParts expected;
  friend void PrintTo(const NameCase& row, std::ostream* out) { *out << row.rule; }
};

class SplitFullNameTest : public testing::TestWithParam<NameCase> {};

TEST_P(SplitFullNameTest, SplitsAndNormalises) {
  const NameCase& row = GetParam();
  // Filled with junk beforehand, so an output that SplitFullName leaves untouched shows up, also
  // when it returns false.
  NameParts parts{"stale", "stale", "stale", "stale"};
  EXPECT_EQ(SplitFullName(row.input, parts), row.flag) << row.rule;
  EXPECT_EQ(parts.surname, row.expected.surname) << row.rule;
  EXPECT_EQ(parts.first_name, row.expected.first_name) << row.rule;
  EXPECT_EQ(parts.patronymic, row.expected.patronymic) << row.rule;
  EXPECT_EQ(parts.full_name, row.expected.full_name) << row.rule;
}

// The full name is surname, blank, first name, blank, patronymic. With "иванов" alone the last two
// are empty, which leaves "Иванов" and two blanks; input of blanks only leaves just the two
// blanks. From the third word on everything belongs to the patronymic, and only its first letter
// is raised: "c d e" becomes "C d e". In a hyphenated surname each part is raised.
INSTANTIATE_TEST_SUITE_P(
    Rows, SplitFullNameTest,
    testing::Values(
        NameCase{"empty input gives false and four empty outputs", "", false, {"", "", "", ""}},
        NameCase{"one word ends in two blanks", "иванов", true, {"Иванов", "", "", "Иванов  "}},
        NameCase{"two words end in one blank",
                 "ИВАНОВ иван",
                 true,
                 {"Иванов", "Иван", "", "Иванов Иван "}},
        NameCase{"runs of blanks and blanks at the ends are dropped",
                 "  иванов  иван  иванович  ",
                 true,
                 {"Иванов", "Иван", "Иванович", "Иванов Иван Иванович"}},
        NameCase{"words after the second form the patronymic",
                 "алиев рашид мамед оглы",
                 true,
                 {"Алиев", "Рашид", "Мамед оглы", "Алиев Рашид Мамед оглы"}},
        NameCase{"five words keep every word", "a b c d e", true, {"A", "B", "C d e", "A B C d e"}},
        NameCase{"hyphenated surname capitalises each part",
                 "иванов-петров иван иванович",
                 true,
                 {"Иванов-Петров", "Иван", "Иванович", "Иванов-Петров Иван Иванович"}},
        NameCase{"compound surnames in any case",
                 "ПЕТРОВА-ВОДКИНА анна сергеевна",
                 true,
                 {"Петрова-Водкина", "Анна", "Сергеевна", "Петрова-Водкина Анна Сергеевна"}},
        NameCase{"a surname alone",
                 "салтыков-щедрин",
                 true,
                 {"Салтыков-Щедрин", "", "", "Салтыков-Щедрин  "}},
        NameCase{"a hyphen at an end or doubled keeps its place",
                 "-ким--ли- ан-",
                 true,
                 {"-Ким--Ли-", "Ан-", "", "-Ким--Ли- Ан- "}},
        NameCase{"blanks only are not empty", "   ", true, {"", "", "", "  "}},
        NameCase{"a tab stays inside a word",
                 "иванов\tиван",
                 true,
                 {"Иванов\tиван", "", "", "Иванов\tиван  "}},
        NameCase{"a no-break space stays inside a word",
                 "иванов\xC2\xA0иван",
                 true,
                 {"Иванов\xC2\xA0иван", "", "", "Иванов\xC2\xA0иван  "}}));

}  // namespace
}  // namespace props
