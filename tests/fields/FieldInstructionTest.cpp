/*
 * Checks how the text of a Word field instruction is split into its kind, one argument, the
 * formats given with \* and the date picture given with \@. A table row is one call of
 * ParseFieldInstruction, and one parameterised body compares the four parts, so a new piece of
 * syntax needs a new row and no new code. Rows share no state. The plain test at the end questions
 * the parsed result through its own methods instead of reading its fields.
 */
#include "engine/fields/FieldInstruction.h"

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using engine::FieldInstruction;
using engine::ParseFieldInstruction;

// An absent part is written as "" for the kind and the argument, {} for the formats and nullopt
// for the picture.
struct InstructionCase {
  std::string name;
  std::string text;
  std::string kind;
  std::string argument;
  std::vector<std::string> text_formats;
  std::optional<std::string> date_picture;
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of the row type;
// without it a failure prints the row as raw bytes.
void PrintTo(const InstructionCase& row, std::ostream* out) { *out << row.name; }

class InstructionTest : public testing::TestWithParam<InstructionCase> {};

TEST_P(InstructionTest, Parts) {
  const InstructionCase& row = GetParam();
  const FieldInstruction parsed = ParseFieldInstruction(row.text);
  EXPECT_EQ(parsed.kind, row.kind);
  EXPECT_EQ(parsed.argument, row.argument);
  EXPECT_EQ(parsed.text_formats, row.text_formats);
  // nullopt equals only nullopt here, so a trailing \@ with nothing after it must not come back as
  // an empty picture.
  EXPECT_EQ(parsed.date_picture, row.date_picture);
}

// The kind is expected in upper case however it was typed, while formats keep their spelling.
// Backslashes are doubled for C++: c:\\\\d stands for c:\\d in the field, which parses to c:\d.
INSTANTIATE_TEST_SUITE_P(
    Fields, InstructionTest,
    testing::ValuesIn(std::vector<InstructionCase>{
        {"QuotedNameWithBlanks",
         " DOCPROPERTY  \"Text Property\"  \\* MERGEFORMAT ",
         "DOCPROPERTY",
         "Text Property",
         {"MERGEFORMAT"},
         std::nullopt},
        {"UnquotedName", "DOCPROPERTY тема", "DOCPROPERTY", "тема", {}, std::nullopt},
        {"KindInAnyCase", " docProperty рук-ф ", "DOCPROPERTY", "рук-ф", {}, std::nullopt},
        {"SwitchGluedToItsArgument",
         "DOCPROPERTY \"тема\"\\*Upper",
         "DOCPROPERTY",
         "тема",
         {"Upper"},
         std::nullopt},
        {"SeveralTextSwitchesInOrder",
         " DOCPROPERTY тема \\* Lower \\* FirstCap \\* MERGEFORMAT",
         "DOCPROPERTY",
         "тема",
         {"Lower", "FirstCap", "MERGEFORMAT"},
         std::nullopt},
        {"DatePictureWithBlanks",
         " DOCPROPERTY \"ogg.document.document_date\"  \\@ \"dddd dd MMMM yyyy hh:mm:s\" \\* "
         "MERGEFORMAT ",
         "DOCPROPERTY",
         "ogg.document.document_date",
         {"MERGEFORMAT"},
         "dddd dd MMMM yyyy hh:mm:s"},
        {"BareDatePicture", "DOCPROPERTY дата \\@ dd.MM.yy", "DOCPROPERTY", "дата", {}, "dd.MM.yy"},
        {"EscapedQuoteAndBackslash",
         "DOCPROPERTY \"a \\\"b\\\" c:\\\\d\"",
         "DOCPROPERTY",
         "a \"b\" c:\\d",
         {},
         std::nullopt},
        {"UnterminatedQuoteRunsToTheEnd",
         "DOCPROPERTY \"тема проекта",
         "DOCPROPERTY",
         "тема проекта",
         {},
         std::nullopt},
        {"OnlyTheFirstArgumentIsTheName",
         "DOCPROPERTY Text Property",
         "DOCPROPERTY",
         "Text",
         {},
         std::nullopt},
        {"NoName", " DOCPROPERTY \\* Upper ", "DOCPROPERTY", "", {"Upper"}, std::nullopt},
        {"SwitchWithoutArgumentAtTheEnd",
         "DOCPROPERTY тема \\@",
         "DOCPROPERTY",
         "тема",
         {},
         std::nullopt},
        {"SwitchWithoutArgumentsIsSkipped",
         "DOCPROPERTY тема \\h \\* Caps",
         "DOCPROPERTY",
         "тема",
         {"Caps"},
         std::nullopt},
        {"OtherKind", " PAGE \\* Arabic ", "PAGE", "", {"Arabic"}, std::nullopt},
        {"Blank", "  ", "", "", {}, std::nullopt},
        {"LineBreaksAreBlanks", "\r\nDOCPROPERTY\ttema\n", "DOCPROPERTY", "tema", {}, std::nullopt},
    }),
    [](const testing::TestParamInfo<InstructionCase>& row) { return row.param.name; });

TEST(InstructionTest, TextFormatsCompareWithoutCase) {
  const FieldInstruction parsed = ParseFieldInstruction("DOCPROPERTY a \\* charformat");
  // Written as charformat, asked for as CHARFORMAT: the match ignores case.
  EXPECT_TRUE(parsed.HasTextFormat("CHARFORMAT"));
  EXPECT_FALSE(parsed.HasTextFormat("MERGEFORMAT"));
  EXPECT_TRUE(parsed.IsDocProperty());
  EXPECT_FALSE(ParseFieldInstruction("DOCVARIABLE a").IsDocProperty());
}

}  // namespace
