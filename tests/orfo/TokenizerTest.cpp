/*
 * Fixes in two tables how a text is cut into words and how a whole word is replaced in it. Both
 * rest on the same idea of a separator: blanks, tabs, line breaks, № and many punctuation marks
 * end a word, while guillemets belong to it. A change to the separators therefore has to be
 * weighed against both tables.
 */
#include "orfo/Tokenizer.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using Words = std::vector<std::string>;

// The expected words stand in text order with repeats kept: "слво и слво, и слво" gives five
// entries, not two.
struct SplitRow {
  const char* name;
  std::string text;
  Words words;
  friend void PrintTo(const SplitRow& row, std::ostream* out) { *out << row.name; }
};

class SplitIntoWordsTest : public ::testing::TestWithParam<SplitRow> {};

TEST_P(SplitIntoWordsTest, CutsAtBlanksAndSeparators) {
  EXPECT_EQ(orfo::SplitIntoWords(GetParam().text), GetParam().words);
}

// EverySeparatorCuts puts 31 separators between 32 letters, so one that stops cutting joins two
// neighbours and fails the row. In UTF-8, № and — are three bytes each and begin with the same
// byte, yet one cuts and the other stays, so characters must be compared whole. The non-breaking
// space also stays inside its word, unlike the ordinary blank.
INSTANTIATE_TEST_SUITE_P(
    Rows, SplitIntoWordsTest,
    ::testing::Values(
        SplitRow{"HyphenBracketsAndComma", "abc-def (ghi), jkl", {"abc", "def", "ghi", "jkl"}},
        SplitRow{
            "LineBreakSeparatesWords", "первое\r\nвторое третье", {"первое", "второе", "третье"}},
        SplitRow{"BareLineFeedSeparatesWords", "Разработка\nсистемы\n", {"Разработка", "системы"}},
        SplitRow{"TabSeparatesWords", "первое\tвторое", {"первое", "второе"}},
        SplitRow{
            "EveryOccurrenceListed", "слво и слво, и слво", {"слво", "и", "слво", "и", "слво"}},
        SplitRow{"BlanksOnly", "     ", {}}, SplitRow{"Empty", "", {}},
        SplitRow{"RunsOfBlanksGiveNoEmptyWords", "a   b    c     d", {"a", "b", "c", "d"}},
        SplitRow{"BlanksAtTheEnds", "  a b  ", {"a", "b"}},
        SplitRow{"SeparatorsOnly", "\"-,.:;'+&@!?`()[]<>*{}%$#№_^|/\\", {}},
        SplitRow{"EverySeparatorCuts",
                 "a\"b,c.d:e;f'g-h+i&j@k!l?m`n(o)p[q]r<s>t*u{v}w%x$y#z№A_B^C|D/E\\F",
                 {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p",
                  "q", "r", "s", "t", "u", "v", "w", "x", "y", "z", "A", "B", "C", "D", "E", "F"}},
        SplitRow{"GuillemetsDigitsAndDashesStay",
                 "«Учёт» 2024 года — итог",
                 {"«Учёт»", "2024", "года", "—", "итог"}},
        SplitRow{"NonBreakingSpaceStays", "a\u00A0b c", {"a\u00A0b", "c"}},
        SplitRow{"CaseKept", "СУБД PostgreSQL", {"СУБД", "PostgreSQL"}}),
    [](const auto& row) { return std::string(row.param.name); });

struct ReplaceRow {
  const char* name;
  std::string text;
  std::string word;
  std::string replacement;
  std::string result;
  friend void PrintTo(const ReplaceRow& row, std::ostream* out) { *out << row.name; }
};

class ReplaceWholeWordTest : public ::testing::TestWithParam<ReplaceRow> {};

// A match counts only if a separator or an end of the text stands on both sides: in "ab cab" the
// first "ab" becomes "xy", while the one inside "cab" stays.
TEST_P(ReplaceWholeWordTest, ReplacesWholeWordsOnly) {
  EXPECT_EQ(orfo::ReplaceWholeWord(GetParam().text, GetParam().word, GetParam().replacement),
            GetParam().result);
}

// In "ab ab" one blank ends the first match and begins the second, so a search that used it up
// would miss every other word. ReplacementHoldingTheWord gives "ab ab ab ab": inserted text is not
// searched again, or the replacing would not end. An empty word must change nothing, since it
// would match at every position. Guillemets are part of the word, so "«слво»" is not "слво" and
// stays.
INSTANTIATE_TEST_SUITE_P(
    Rows, ReplaceWholeWordTest,
    ::testing::Values(
        ReplaceRow{"InsideALongerWordStays", "ab cab", "ab", "xy", "xy cab"},
        ReplaceRow{"CaseSensitive", "ab cab", "Ab", "xy", "ab cab"},
        ReplaceRow{"EveryWholeOccurrence", "ab ab, (ab) ab-ab", "ab", "xy", "xy xy, (xy) xy-xy"},
        ReplaceRow{"AtTheEndsOfTheText", "ab", "ab", "xy", "xy"},
        ReplaceRow{"PrefixOfAWordStays", "abc ab", "ab", "xy", "abc xy"},
        ReplaceRow{"NumeroSignIsASeparator", "№ab ab№", "ab", "xy", "№xy xy№"},
        ReplaceRow{"LineBreaksAndTabsSeparate", "ab\r\nab\tab", "ab", "xy", "xy\r\nxy\txy"},
        ReplaceRow{"Cyrillic", "Разроботка системы; разроботка", "Разроботка", "Разработка",
                   "Разработка системы; разроботка"},
        ReplaceRow{"GuillemetsAreNoSeparators", "«слво» слво", "слво", "слово", "«слво» слово"},
        ReplaceRow{"ReplacementHoldingTheWord", "ab ab", "ab", "ab ab", "ab ab ab ab"},
        ReplaceRow{"EmptyWordChangesNothing", "ab", "", "xy", "ab"},
        ReplaceRow{"NotFound", "ab cd", "ef", "xy", "ab cd"}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
