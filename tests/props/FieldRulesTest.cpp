/*
 * Checks the rules for the contents of the form's fields, each field being addressed by its index.
 * A value passes through them in stages: single characters are filtered while typed, a whole value
 * is judged by ValueProblem, and a full year is shortened to two digits. The stages differ on
 * purpose in what they accept, for instance for Backspace, so a change in one should not be copied
 * blindly to another. The functions are called directly with plain values and share no state
 * between rows.
 */
#include "props/FieldRules.h"

#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "props/PropertyTable.h"

namespace props {
namespace {

// Repeats a piece, not a byte. "ж" takes two bytes in UTF-8, so 100 of them make 200 bytes, and a
// limit counted in bytes would fail the rows that must fit.
std::string Repeat(std::string_view piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

struct ValueCase {
  const char* rule;
  int index;
  std::string value;
  // Empty when the value is accepted; otherwise the exact text of the complaint.
  std::string problem;
  friend void PrintTo(const ValueCase& row, std::ostream* out) { *out << row.rule; }
};

class ValueProblemTest : public testing::TestWithParam<ValueCase> {};

TEST_P(ValueProblemTest, NamesTheLimitAValueBreaks) {
  const ValueCase& row = GetParam();
  EXPECT_EQ(ValueProblem(row.index, row.value), row.problem) << row.rule;
}

// Each limit is tried on both sides: 100 and 101 letters for a name, 10 and 11 for a group. The
// numeric fields have one message for two faults, so "123" (too long) and "7a" (short enough, but
// with a letter) give the same text. The Arabic-Indic digit shows that just ASCII 0 to 9 count.
INSTANTIATE_TEST_SUITE_P(
    Rows, ValueProblemTest,
    testing::Values(
        ValueCase{"a name of 100 Cyrillic letters fits", 2, Repeat("ж", 100), ""},
        ValueCase{"a name of 101 letters is too long", 7, Repeat("ж", 101),
                  "не длиннее 100 символов"},
        ValueCase{"a name may hold blanks", 3, "Петров Пётр", ""},
        ValueCase{"the topic has no limit", kTopicIndex, Repeat("тема ", 1000), ""},
        ValueCase{"a group of ten letters fits", kGroupIndex, Repeat("П", 10), ""},
        ValueCase{"a group of eleven letters is too long", kGroupIndex, Repeat("П", 11),
                  "не длиннее 10 символов"},
        ValueCase{"a group holds no blank", kGroupIndex, "1 ПО", "без пробелов"},
        ValueCase{"two digits fit a year", kEntryYearIndex, "09", ""},
        ValueCase{"an empty number fits", kNumberIndex, "", ""},
        ValueCase{"three digits are too many", kIssueYearIndex, "123", "не больше двух цифр"},
        ValueCase{"a letter is no digit", kNumberIndex, "7a", "не больше двух цифр"},
        ValueCase{"a non-ASCII digit is no digit", kNumberIndex, "٣", "не больше двух цифр"},
        ValueCase{"a Backspace is no digit", kNumberIndex, "\b", "не больше двух цифр"}));

struct TypedCase {
  const char* rule;
  int index;
  char32_t code;
  bool accepted;
  friend void PrintTo(const TypedCase& row, std::ostream* out) { *out << row.rule; }
};

class AcceptsTypedCharacterTest : public testing::TestWithParam<TypedCase> {};

TEST_P(AcceptsTypedCharacterTest, FiltersTheKeyboard) {
  const TypedCase& row = GetParam();
  EXPECT_EQ(AcceptsTypedCharacter(row.index, row.code), row.accepted) << row.rule;
}

// Control keys arrive as characters too: Backspace is U+0008 and Ctrl+V is U+0016. A numeric field
// must let the first through, or typing could not be corrected, though ValueProblem refuses the
// same character inside a finished value.
INSTANTIATE_TEST_SUITE_P(
    Rows, AcceptsTypedCharacterTest,
    testing::Values(TypedCase{"a year takes a digit", kEntryYearIndex, U'7', true},
                    TypedCase{"a year takes Backspace", kIssueYearIndex, U'\b', true},
                    TypedCase{"a number refuses a letter", kNumberIndex, U'ж', false},
                    TypedCase{"a number refuses Ctrl+V", kNumberIndex, U'\x16', false},
                    TypedCase{"the group refuses the blank", kGroupIndex, U' ', false},
                    TypedCase{"the group takes a letter", kGroupIndex, U'П', true},
                    TypedCase{"a name takes the blank", 4, U' ', true},
                    TypedCase{"the topic takes Enter", kTopicIndex, U'\r', true}));

TEST(FieldLengthLimitTest, EveryFieldHasTheWindowsLimit) {
  // Zero stands for no limit, which is why a topic of 5000 characters passes above. If kFieldCount
  // grows, the new elements are zero here until their limits are added.
  const int expected[kFieldCount] = {0, 0, 100, 100, 100, 100, 100, 100, 10, 2, 2, 2};
  for (int index = 0; index < kFieldCount; ++index) {
    EXPECT_EQ(FieldLengthLimit(index), expected[index]) << "field " << index;
  }
}

struct YearCase {
  const char* rule;
  int index;
  std::string given;
  std::string kept;
  friend void PrintTo(const YearCase& row, std::ostream* out) { *out << row.rule; }
};

class YearAsTwoDigitsTest : public testing::TestWithParam<YearCase> {};

// The function shortens or returns its input and reports no error; a year it can't shorten goes on
// unchanged to ValueProblem.
TEST_P(YearAsTwoDigitsTest, KeepsTheYearTheBoxCalls) {
  const YearCase& row = GetParam();
  EXPECT_EQ(YearAsTwoDigits(row.index, row.given), row.kept) << row.rule;
}

// Shortening needs one of the two year fields and exactly four ASCII digits, of which the last two
// are kept: "2021" gives "21". " 021" and "20a1" have four characters but not four digits, so they
// stay. Cutting "20211" as well would turn a typing error into a plausible year.
INSTANTIATE_TEST_SUITE_P(
    Rows, YearAsTwoDigitsTest,
    testing::Values(
        YearCase{"the entry year given in full", kEntryYearIndex, "2021", "21"},
        YearCase{"the issue year given in full", kIssueYearIndex, "1999", "99"},
        YearCase{"a year of two digits stays", kIssueYearIndex, "26", "26"},
        YearCase{"three digits stay, for the limit to refuse", kEntryYearIndex, "202", "202"},
        YearCase{"five digits stay, for the limit to refuse", kEntryYearIndex, "20211", "20211"},
        YearCase{"four characters that are not all digits stay", kIssueYearIndex, "20a1", "20a1"},
        YearCase{"a blank is no digit", kIssueYearIndex, " 021", " 021"},
        YearCase{"the number is no year", kNumberIndex, "2021", "2021"},
        YearCase{"the group is no year", kGroupIndex, "2021", "2021"},
        YearCase{"an empty year stays empty", kEntryYearIndex, "", ""}));

TEST(SpellCheckAllowedTest, NeedsMoreThanBlanks) {
  EXPECT_FALSE(SpellCheckAllowed(""));
  EXPECT_FALSE(SpellCheckAllowed("   "));
  EXPECT_TRUE(SpellCheckAllowed(" тема "));
  EXPECT_TRUE(SpellCheckAllowed("\t"));  // only the blank U+0020 is trimmed
}

}  // namespace
}  // namespace props
