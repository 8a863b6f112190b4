// The ASCII part of text: only A-Z and a-z change case, every byte of other characters
// stays; the trim takes U+0020 alone.

#include "text/Ascii.h"

#include <string>

#include <gtest/gtest.h>

namespace text {
namespace {

// The name becomes the end of the gtest test name, so it must be unique in its table and made of
// letters, digits and underscores.
struct CaseRow {
  const char* name;
  std::string text;
  std::string lower;
  std::string upper;
};
// gtest finds this by argument-dependent lookup and prints the name in place of the raw bytes of
// the row.
void PrintTo(const CaseRow& row, std::ostream* out) { *out << row.name; }

class AsciiCase : public ::testing::TestWithParam<CaseRow> {};

TEST_P(AsciiCase, MapsOnlyTheAsciiLetters) {
  EXPECT_EQ(ToAsciiLower(GetParam().text), GetParam().lower);
  EXPECT_EQ(ToAsciiUpper(GetParam().text), GetParam().upper);
  EXPECT_TRUE(EqualsIgnoringAsciiCase(GetParam().lower, GetParam().upper));
  // The mixed text against its upper form, after lower against upper, so that letters of either
  // case stand on both sides.
  EXPECT_TRUE(EqualsIgnoringAsciiCase(GetParam().text, GetParam().upper));
  std::string lower_by_char = GetParam().text;
  std::string upper_by_char = GetParam().text;
  // The functions for one character must agree with those for a string. Where char is signed, a
  // byte such as \xC1 arrives here as a negative value and must come back unchanged.
  for (char& c : lower_by_char) c = AsciiLower(c);
  for (char& c : upper_by_char) c = AsciiUpper(c);
  EXPECT_EQ(lower_by_char, GetParam().lower);
  EXPECT_EQ(upper_by_char, GetParam().upper);
}

// The four neighbours stand just outside the letter ranges: @ is 0x40 before A, [ is 0x5B after Z,
// the backquote is 0x60 before a, and { is 0x7B after z. A range one too wide would change one of
// them.
INSTANTIATE_TEST_SUITE_P(
    Texts, AsciiCase,
    ::testing::Values(
        CaseRow{"empty", "", "", ""},
        CaseRow{"letters", "DocProperty", "docproperty", "DOCPROPERTY"},
        CaseRow{"extension", "Report.DocX", "report.docx", "REPORT.DOCX"},
        CaseRow{"the_neighbours_of_the_letters", "@[`{", "@[`{", "@[`{"},
        CaseRow{"cyrillic_untouched", "Тема ТЕМА тема", "Тема ТЕМА тема", "Тема ТЕМА тема"},
        CaseRow{"latin_beyond_ascii_untouched", "ÄäÉéß", "ÄäÉéß", "ÄäÉéß"},
        CaseRow{"mixed", "Ivan Иван", "ivan Иван", "IVAN Иван"},
        CaseRow{"malformed_bytes_untouched", "A\xC1\xFFz", "a\xC1\xFFz", "A\xC1\xFFZ"}),
    [](const auto& row) { return std::string(row.param.name); });

struct EqualityRow {
  const char* name;
  std::string a;
  std::string b;
  bool equal;
};
void PrintTo(const EqualityRow& row, std::ostream* out) { *out << row.name; }

class AsciiEquality : public ::testing::TestWithParam<EqualityRow> {};

TEST_P(AsciiEquality, IgnoresTheCaseOfAsciiLettersOnly) {
  EXPECT_EQ(EqualsIgnoringAsciiCase(GetParam().a, GetParam().b), GetParam().equal);
  // The answer must not depend on the order: "xml" against "xmls" is unequal whichever comes
  // first, so a comparison cannot stop at the end of the shorter text.
  EXPECT_EQ(EqualsIgnoringAsciiCase(GetParam().b, GetParam().a), GetParam().equal);
}

// @ (0x40) and the backquote (0x60) differ in the bit 0x20 alone, just as A and a do, so a
// comparison that merely ignored that bit would wrongly call them equal.
INSTANTIATE_TEST_SUITE_P(
    Pairs, AsciiEquality,
    ::testing::Values(EqualityRow{"same_case", "xml", "xml", true},
                      EqualityRow{"other_case", "/word/Document.xml", "/WORD/document.XML", true},
                      EqualityRow{"different_length", "xml", "xmls", false},
                      EqualityRow{"different_letter", "rels", "relt", false},
                      EqualityRow{"cyrillic_case_is_not_ignored", "Тема", "тема", false},
                      EqualityRow{"at_and_backquote_are_no_letters", "@", "`", false},
                      EqualityRow{"empty", "", "", true}),
    [](const auto& row) { return std::string(row.param.name); });

struct TrimRow {
  const char* name;
  std::string text;
  std::string trimmed;
};
void PrintTo(const TrimRow& row, std::ostream* out) { *out << row.name; }

class Trimming : public ::testing::TestWithParam<TrimRow> {};

TEST_P(Trimming, TakesOnlyOuterBlanks) { EXPECT_EQ(Trim(GetParam().text), GetParam().trimmed); }

// The no-break space is the two bytes C2 A0, neither of which is 0x20. In " a\n" the blank in
// front goes, but the line break ends the text and stays.
INSTANTIATE_TEST_SUITE_P(
    Texts, Trimming,
    ::testing::Values(TrimRow{"empty", "", ""}, TrimRow{"only_blanks", "   ", ""},
                      TrimRow{"both_ends", "  Иванов И.И. ", "Иванов И.И."},
                      TrimRow{"inner_blanks_stay", "a  b", "a  b"},
                      TrimRow{"tab_stays", "\tтема\t", "\tтема\t"},
                      TrimRow{"line_break_stays", " a\n", "a\n"},
                      TrimRow{"no_break_space_stays", "\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0"}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace text
