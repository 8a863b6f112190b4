/*
 * Table tests for the text helpers of the speller: finding small letters, telling the alphabet of
 * a word and cutting punctuation off its ends. Each table has a row type, a fixture and one
 * parameterised test that compares the helper's answer with the row, so a new case needs only a
 * new row. Row names become test names and must be unique within their table.
 */
#include "speller/WordText.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct LowerCaseRow {
  const char* name;
  std::string text;
  bool has_lower_case;
  friend void PrintTo(const LowerCaseRow& row, std::ostream* out) { *out << row.name; }
};

class HasLowerCaseTest : public ::testing::TestWithParam<LowerCaseRow> {};

TEST_P(HasLowerCaseTest, FindsALowerCaseLetter) {
  EXPECT_EQ(speller::HasLowerCase(GetParam().text), GetParam().has_lower_case);
}

// Two rows hold broken UTF-8: 0xD0 opens a two-byte sequence, but neither 0xD0 nor 0xFF can
// continue one. The last row shows that scanning goes on after a bad byte. Its literal is split in
// two because a hex escape takes all hex digits that follow, and \xFFa would be read as one
// number.
INSTANTIATE_TEST_SUITE_P(
    Rows, HasLowerCaseTest,
    ::testing::Values(LowerCaseRow{"CyrillicCapitalsOnly", "СУБД", false},
                      LowerCaseRow{"LatinCapitalsOnly", "HTML", false},
                      LowerCaseRow{"MixedCaseLatin", "PostgreSQL", true},
                      LowerCaseRow{"OneCyrillicSmallLetter", "ЭВм", true},
                      LowerCaseRow{"SmallYo", "Ёё", true},
                      LowerCaseRow{"DigitsAndSigns", "2024-№5", false},
                      LowerCaseRow{"GreekCapitals", "ΣΑΣ", false}, LowerCaseRow{"Empty", "", false},
                      LowerCaseRow{"MalformedBytesAreNoLetters", "\xD0\xD0\xFF", false},
                      LowerCaseRow{"SmallLetterAfterMalformedByte",
                                   "\xFF"
                                   "a",
                                   true}),
    [](const auto& row) { return std::string(row.param.name); });

struct LettersRow {
  const char* name;
  std::string word;
  speller::Letters letters;
  friend void PrintTo(const LettersRow& row, std::ostream* out) { *out << row.name; }
};

class LettersOfTest : public ::testing::TestWithParam<LettersRow> {};

TEST_P(LettersOfTest, TellsTheAlphabetsOfTheLetters) {
  EXPECT_EQ(speller::LettersOf(GetParam().word), GetParam().letters);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, LettersOfTest,
    ::testing::Values(
        LettersRow{"Latin", "PostgreSQL", speller::Letters::kLatinOnly},
        LettersRow{"Cyrillic", "Учёт", speller::Letters::kCyrillicOnly},
        LettersRow{"DigitsAndSignsDoNotCount", "«web-2»", speller::Letters::kLatinOnly},
        LettersRow{"CyrillicLetterInALatinWord", "c\u043Et", speller::Letters::kOther},
        LettersRow{"Greek", "λόγος", speller::Letters::kOther},
        LettersRow{"NoLetters", "2024-№5", speller::Letters::kNone},
        LettersRow{"Empty", "", speller::Letters::kNone}),
    [](const auto& row) { return std::string(row.param.name); });

struct PunctuationRow {
  const char* name;
  std::string word;
  std::string before;
  std::string core;
  std::string after;
  friend void PrintTo(const PunctuationRow& row, std::ostream* out) { *out << row.name; }
};

class SplitPunctuationTest : public ::testing::TestWithParam<PunctuationRow> {};

// In each row before, core and after joined together give the word again, so nothing is lost by
// the cut.
TEST_P(SplitPunctuationTest, CutsPunctuationAtBothEnds) {
  const auto parts = speller::SplitPunctuation(GetParam().word);
  EXPECT_EQ(parts.before, GetParam().before);
  EXPECT_EQ(parts.core, GetParam().core);
  EXPECT_EQ(parts.after, GetParam().after);
}

// A word made only of punctuation goes wholly into before and leaves the other two parts empty.
// Signs such as № and + stay in the core, and so does a hyphen between letters.
INSTANTIATE_TEST_SUITE_P(
    Rows, SplitPunctuationTest,
    ::testing::Values(PunctuationRow{"PlainWord", "слово", "", "слово", ""},
                      PunctuationRow{"Guillemets", "«слово»", "«", "слово", "»"},
                      PunctuationRow{"SeveralMarks", "«(слово)»!", "«(", "слово", ")»!"},
                      PunctuationRow{"InnerHyphenStays", "кто-то", "", "кто-то", ""},
                      PunctuationRow{"DashAlone", "—", "—", "", ""},
                      PunctuationRow{"DigitsAreNoPunctuation", "№5", "", "№5", ""},
                      PunctuationRow{"SignIsNoPunctuation", "+слово", "", "+слово", ""},
                      PunctuationRow{"Empty", "", "", "", ""}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
