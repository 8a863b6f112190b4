/*
 * Checks the small helpers that work on UTF-8 strings: trimming, raising the first letter, taking
 * the first character and replacing substrings. They are pure functions from input to result, so
 * the tests need no fixture state. The rows concentrate on the places where bytes and characters
 * differ, and on empty or malformed input, which comes back without an error.
 */
#include "props/Text.h"

#include <ostream>

#include <gtest/gtest.h>

#include "text/Ascii.h"

namespace props {
namespace {

struct TextCase {
  const char* rule;
  std::string input;
  std::string expected;
  friend void PrintTo(const TextCase& row, std::ostream* out) { *out << row.rule; }
};

class TrimTest : public testing::TestWithParam<TextCase> {};

// The blank here is U+0020 alone. In " \r\nа\r\n " the outer spaces go and the line breaks stay,
// unlike in KeyForm, which also strips tabs and no-break spaces.
TEST_P(TrimTest, StripsBlanksOnly) { EXPECT_EQ(text::Trim(GetParam().input), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(Rows, TrimTest,
                         testing::Values(TextCase{"empty stays empty", "", ""},
                                         TextCase{"blanks only become empty", "   ", ""},
                                         TextCase{"blanks at both ends go", "  а б  ", "а б"},
                                         TextCase{"tabs stay", "\tа\t", "\tа\t"},
                                         TextCase{"line breaks stay", " \r\nа\r\n ", "\r\nа\r\n"},
                                         TextCase{"no-break space stays",
                                                  "\xC2\xA0"
                                                  "а ",
                                                  "\xC2\xA0"
                                                  "а"}));

class ProperCaseTest : public testing::TestWithParam<TextCase> {};

// The first character is raised and all the rest lowered, so capitals inside a word are lost:
// "mCdONALD" gives "Mcdonald". A first character without case doesn't pass its turn on: "1ПО"
// gives "1по". Input that is not valid UTF-8 is returned whole, with even its readable letters
// unchanged.
TEST_P(ProperCaseTest, RaisesOnlyTheFirstCharacter) {
  EXPECT_EQ(ProperCase(GetParam().input), GetParam().expected) << GetParam().rule;
}

INSTANTIATE_TEST_SUITE_P(Rows, ProperCaseTest,
                         testing::Values(TextCase{"empty stays empty", "", ""},
                                         TextCase{"Cyrillic upper case lowered", "ИВАНОВ",
                                                  "Иванов"},
                                         TextCase{"Cyrillic lower case raised", "иванов", "Иванов"},
                                         TextCase{"ё raised and lowered", "ёЛКИН", "Ёлкин"},
                                         TextCase{"second part of a hyphenated name lowered",
                                                  "иванов-Петров", "Иванов-петров"},
                                         TextCase{"Latin", "mCdONALD", "Mcdonald"},
                                         TextCase{"caseless first character kept", "1ПО", "1по"},
                                         TextCase{"invalid UTF-8 kept as it is",
                                                  "\xFF\xFE"
                                                  "АБ",
                                                  "\xFF\xFE"
                                                  "АБ"}));

// A character may take one to four bytes: "I" is one, "И" two and the emoji four. Cutting after
// the first byte would leave broken UTF-8.
TEST(FirstCharacterTest, TakesOneWholeCodePoint) {
  EXPECT_EQ(FirstCharacter(""), "");
  EXPECT_EQ(FirstCharacter("Иван"), "И");
  EXPECT_EQ(FirstCharacter("Ivan"), "I");
  EXPECT_EQ(FirstCharacter("\xF0\x9F\x98\x80x"), "\xF0\x9F\x98\x80");
}

TEST(ReplaceAllTest, ReplacesNonOverlappingOccurrencesLeftToRight) {
  EXPECT_EQ(ReplaceAll("ab cab", "ab", "xy"), "xy cxy");
  // The match at 0 uses up two letters and the search goes on from index 2, where a single "a" is
  // left, hence "ba".
  EXPECT_EQ(ReplaceAll("aaa", "aa", "b"), "ba");
  EXPECT_EQ(ReplaceAll("  ", " ", "x"), "xx");
  // An empty pattern matches at each position, so it is treated as nothing to replace and the text
  // comes back unchanged.
  EXPECT_EQ(ReplaceAll("abc", "", "x"), "abc");
  EXPECT_EQ(ReplaceAll("Ab", "ab", "x"), "Ab");
}

}  // namespace
}  // namespace props
