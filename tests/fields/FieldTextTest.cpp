/*
 * Checks how a stored property value becomes the text a field displays. The tables test the stages
 * apart: choosing the text for a value type, expanding a date picture, changing case and cleaning
 * out characters that XML cannot hold. The last test joins them through FieldResultText with a
 * parsed instruction, where the order of stages and switches decides the outcome. Expected texts
 * follow Russian usage, with a decimal comma, day-first dates and Russian month and weekday names.
 */
#include "engine/fields/FieldText.h"

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/fields/DatePicture.h"

namespace {

using engine::TextCase;
using word::DateTime;
using word::PropertyValue;

struct ValueCase {
  std::string name;
  // Rows spell out std::string and std::int64_t so that the stored type is stated and not left to
  // conversion; a bare string literal is a pointer, which also converts to bool.
  PropertyValue value;
  std::optional<std::string> picture;
  std::string expected;
};

void PrintTo(const ValueCase& row, std::ostream* out) { *out << row.name; }

class ValueTest : public testing::TestWithParam<ValueCase> {};

TEST_P(ValueTest, AsAFieldShowsIt) {
  const ValueCase& row = GetParam();
  // The picture is passed whatever the type but affects dates only: 7 with the picture dd stays 7.
  EXPECT_EQ(engine::RenderFieldValue(row.value, row.picture), row.expected);
}

// Rows named "as Word cached" repeat what Word itself wrote into the corpus documents for the
// same value and picture.
INSTANTIATE_TEST_SUITE_P(
    Fields, ValueTest,
    testing::ValuesIn(std::vector<ValueCase>{
        {"TextAsItIs", std::string("Foo Bar"), std::nullopt, "Foo Bar"},
        {"Empty", std::monostate{}, std::nullopt, ""},
        {"IntegerAsWordCached", std::int64_t{123}, std::nullopt, "123"},
        {"NegativeInteger", std::int64_t{-1337}, std::nullopt, "-1337"},
        {"RealWithDecimalComma", 1.1, std::nullopt, "1,1"},
        {"WholeReal", 123.0, std::nullopt, "123"},
        {"RealWithoutBinaryNoise", 0.1 + 0.2, std::nullopt, "0,3"},
        {"TrueAsWordCached", true, std::nullopt, "Y"},
        {"FalseAsWordCached", false, std::nullopt, "N"},
        {"DateInShortFormAsWordCached", DateTime{2019, 6, 11, 10, 0, 0}, std::nullopt,
         "11.06.2019"},
        {"DatePictureAsWordCached", DateTime{2019, 6, 11, 0, 0, 0}, "d-M-yy H:m:s",
         "11-6-19 0:0:0"},
        {"PictureHasNoEffectOnText", std::string("11.06.2019"), "yyyy", "11.06.2019"},
        {"PictureHasNoEffectOnNumbers", std::int64_t{7}, "dd", "7"},
    }),
    [](const testing::TestParamInfo<ValueCase>& row) { return row.param.name; });

struct PictureCase {
  std::string name;
  DateTime date;
  std::string picture;
  std::string expected;
};

void PrintTo(const PictureCase& row, std::ostream* out) { *out << row.name; }

class PictureTest : public testing::TestWithParam<PictureCase> {};

TEST_P(PictureTest, Formats) {
  const PictureCase& row = GetParam();
  EXPECT_EQ(engine::FormatDatePicture(row.date, row.picture), row.expected);
}

// 11 June 2019 at midnight. Hour 0 tests the 12-hour clock, where it must read 12 AM.
const DateTime kTuesday{2019, 6, 11, 0, 0, 0};
// Hour 13 tells the two clocks apart (1 PM or 13), and the one-digit minute and second show
// whether a zero is added.
const DateTime kAfternoon{2020, 1, 23, 13, 5, 9};

// Upper-case M is the month and lower-case m the minute, while d and y work in either case. The
// month name depends on its neighbours: with a day number it is genitive (11 июня), without one
// nominative (июнь 2019), and a weekday name does not count as a day number. A lower-case h counts
// to 12 even without am/pm, so 13:05:09 under hh:mm:s gives 01:05:9. Month 13 has no name and
// yields nothing for MMMM, but MM still prints 13.
INSTANTIATE_TEST_SUITE_P(
    Fields, PictureTest,
    testing::ValuesIn(std::vector<PictureCase>{
        {"NumbersWithLeadingZeros", kAfternoon, "dd.MM.yy", "23.01.20"},
        {"NumbersWithoutLeadingZeros", DateTime{2005, 3, 4, 7, 8, 9}, "d.M.yyyy H:m:s",
         "4.3.2005 7:8:9"},
        {"TwoDigitYearKeepsItsZero", DateTime{2005, 3, 4, 0, 0, 0}, "yy", "05"},
        {"FullNamesTakeTheGenitiveBesideTheDay", kTuesday, "dddd dd MMMM yyyy",
         "вторник 11 июня 2019"},
        {"UpperCaseDayAndYearLetters", kTuesday, "DDDD DD MMMM YYYY", "вторник 11 июня 2019"},
        {"MonthAloneIsNominative", kTuesday, "MMMM yyyy", "июнь 2019"},
        {"WeekdayDoesNotMakeTheGenitive", kTuesday, "dddd, MMMM", "вторник, июнь"},
        {"ShortNames", kAfternoon, "ddd d MMM", "чт 23 янв"},
        {"TwelveHourClock", kAfternoon, "h:mm am/pm", "1:05 PM"},
        {"TwelveHourClockAtMidnight", kTuesday, "hh:mm AM/PM", "12:00 AM"},
        {"TwentyFourHourClock", kAfternoon, "HH:mm:ss", "13:05:09"},
        {"SingleSecondDigit", kAfternoon, "hh:mm:s", "01:05:9"},
        {"QuotedTextIsCopied", kTuesday, "'День 'd', месяц 'M", "День 11, месяц 6"},
        {"OtherCharactersAreCopied", kTuesday, "[d/M] № x", "[11/6] № x"},
        {"EveryWeekday", DateTime{2024, 12, 29, 0, 0, 0}, "dddd", "воскресенье"},
        {"LeapDay", DateTime{2024, 2, 29, 0, 0, 0}, "dddd d MMMM", "четверг 29 февраля"},
        {"MonthOutOfRangeGivesNoName", DateTime{2019, 13, 1, 0, 0, 0}, "MMMM|MM", "|13"},
    }),
    [](const testing::TestParamInfo<PictureCase>& row) { return row.param.name; });

TEST(PictureTest, ShortDateForm) {
  EXPECT_EQ(engine::FormatShortDate(DateTime{1984, 10, 18, 23, 59, 0}), "18.10.1984");
  // The year is padded to four digits, so 987 becomes 0987.
  EXPECT_EQ(engine::FormatShortDate(DateTime{987, 1, 2, 0, 0, 0}), "02.01.0987");
}

struct CaseCase {
  std::string name;
  std::string text;
  TextCase text_case;
  std::string expected;
};

void PrintTo(const CaseCase& row, std::ostream* out) { *out << row.name; }

class CaseTest : public testing::TestWithParam<CaseCase> {};

TEST_P(CaseTest, Changes) {
  const CaseCase& row = GetParam();
  EXPECT_EQ(engine::ChangeCase(row.text, row.text_case), row.expected);
}

// FirstCap looks past blanks and punctuation for the first word and raises its first letter; in "5
// курс" that word starts with a digit, so nothing changes. Caps starts a new word after a hyphen
// but not after an apostrophe, and neither switch lowers other letters. Mappings may change the
// length (ß becomes SS), and a digraph takes its title form, not its upper-case one.
INSTANTIATE_TEST_SUITE_P(
    Fields, CaseTest,
    testing::ValuesIn(std::vector<CaseCase>{
        {"UpperCyrillic", "иванов иван ёжиков", TextCase::kUpper, "ИВАНОВ ИВАН ЁЖИКОВ"},
        {"UpperFullMapping", "straße", TextCase::kUpper, "STRASSE"},
        {"LowerCyrillic", "ИВАНОВ Иван ЁЖ", TextCase::kLower, "иванов иван ёж"},
        {"FirstCapOnlyTheFirstWord", "иванов иван", TextCase::kFirstCap, "Иванов иван"},
        {"FirstCapAfterPunctuation", "  «тема» проекта", TextCase::kFirstCap, "  «Тема» проекта"},
        {"FirstCapLeavesAWordThatStartsWithADigit", "5 курс", TextCase::kFirstCap, "5 курс"},
        {"FirstCapLeavesOtherLetters", "иВАНОВ", TextCase::kFirstCap, "ИВАНОВ"},
        {"CapsEveryWord", "римский-корсаков николай\tандреевич", TextCase::kCaps,
         "Римский-Корсаков Николай\tАндреевич"},
        {"CapsKeepsApostropheWords", "д'артаньян o'neil", TextCase::kCaps, "Д'артаньян O'neil"},
        {"CapsLeavesOtherLetters", "мАКС", TextCase::kCaps, "МАКС"},
        {"CapsTitleCasesDigraphs", "ǆungla", TextCase::kCaps, "ǅungla"},
        {"EmptyText", "", TextCase::kUpper, ""},
    }),
    [](const testing::TestParamInfo<CaseCase>& row) { return row.param.name; });

struct CleanCase {
  std::string name;
  std::string text;
  std::string expected;
};

void PrintTo(const CleanCase& row, std::ostream* out) { *out << row.name; }

class CleanTest : public testing::TestWithParam<CleanCase> {};

TEST_P(CleanTest, LeavesOnlyWhatXmlHolds) {
  const CleanCase& row = GetParam();
  EXPECT_EQ(engine::CleanFieldText(row.text), row.expected);
}

// The literals are split because a hex escape takes in all hex digits that follow: \x00b would be
// one character. The length 9 is needed to get past the embedded NUL; it counts eight characters
// and the terminator, which must be dropped as well. CR LF is one line break, so CR CR LF gives
// two. Broken UTF-8 becomes the replacement character, while the control characters and
// noncharacters listed here vanish.
INSTANTIATE_TEST_SUITE_P(Fields, CleanTest,
                         testing::ValuesIn(std::vector<CleanCase>{
                             {"CrLf", "a\r\nb", "a\nb"},
                             {"LoneCr", "a\rb\r", "a\nb\n"},
                             {"Lf", "a\nb", "a\nb"},
                             {"CrCrLf", "a\r\r\nb", "a\n\nb"},
                             {"VerticalTabIsALineBreak", "a\vb", "a\nb"},
                             {"TabStays", "a\tb", "a\tb"},
                             {"ControlCharactersDropped",
                              std::string("a\x00"
                                          "b\x01\x08\x0C\x1F"
                                          "c",
                                          9),
                              "abc"},
                             {"NonCharactersDropped",
                              "a\xEF\xBF\xBE"
                              "b\xEF\xBF\xBF"
                              "c",
                              "abc"},
                             {"InvalidUtf8Replaced",
                              "a\xFF"
                              "b",
                              "a\xEF\xBF\xBD"
                              "b"},
                             {"TruncatedUtf8Replaced", "a\xD0", "a\xEF\xBF\xBD"},
                             {"CyrillicAndEmojiKept", "тема 😀", "тема 😀"},
                         }),
                         [](const testing::TestParamInfo<CleanCase>& row) {
                           return row.param.name;
                         });

TEST(FieldResultTextTest, SwitchesApplyInTheOrderWritten) {
  const auto text = [](const std::string& instruction) {
    return engine::FieldResultText(std::string("иВАНОВ иван"),
                                   engine::ParseFieldInstruction(instruction));
  };
  // Lower first gives "иванов иван", then FirstCap raises the first letter; the next line reverses
  // the switches and the capital is lost again.
  EXPECT_EQ(text("DOCPROPERTY a \\* Lower \\* FirstCap"), "Иванов иван");
  EXPECT_EQ(text("DOCPROPERTY a \\* FirstCap \\* Lower"), "иванов иван");
  EXPECT_EQ(text("DOCPROPERTY a \\* upper \\* MERGEFORMAT"), "ИВАНОВ ИВАН");
  // Arabic has no effect on a text value, so the mixed case survives.
  EXPECT_EQ(text("DOCPROPERTY a \\* Arabic"), "иВАНОВ иван");
  EXPECT_EQ(engine::FieldResultText(std::string("a\r\nb\x01"),
                                    engine::ParseFieldInstruction("DOCPROPERTY a \\* Upper")),
            "A\nB");
  // The picture is applied before the case switch: 11 июня, then 11 ИЮНЯ.
  EXPECT_EQ(engine::FieldResultText(
                DateTime{2019, 6, 11, 0, 0, 0},
                engine::ParseFieldInstruction("DOCPROPERTY a \\@ \"d MMMM\" \\* Upper")),
            "11 ИЮНЯ");
}

}  // namespace
