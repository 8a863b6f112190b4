/*
 * Checks how property values turn into text, how text and other values turn into a wanted kind,
 * and which kind a numeric type code stands for. Each of the three conversions has a row type, an
 * empty fixture and one parameterised test that runs once per row of its table. The expected
 * values fix the Russian forms: a decimal comma, Да and Нет, and day before month. Real values
 * that need more than a comparison for equality have a test of their own.
 */
#include "word/PropertyValue.h"

#include <cmath>
#include <limits>
#include <optional>
#include <ostream>

#include <gtest/gtest.h>

namespace word {
namespace {

struct RenderCase {
  const char* rule;
  // A variant whose alternative is picked by the type of the initialiser. Rows therefore write
  // std::string and std::int64_t out: a bare literal is a pointer, which can turn into a bool.
  PropertyValue value;
  std::string expected;
  friend void PrintTo(const RenderCase& row, std::ostream* out) { *out << row.rule; }
};

class RenderAsTextTest : public testing::TestWithParam<RenderCase> {};

TEST_P(RenderAsTextTest, RendersForAField) {
  EXPECT_EQ(RenderAsText(GetParam().value), GetParam().expected) << GetParam().rule;
}

// Text keeps its blanks and line break. The double nearest to 1.1 is not exactly 1.1, so the
// digits must be rounded to give "1,1" and no long tail. A date loses its time: 10:00 on 23
// January 2020 leaves "23.01.2020".
INSTANTIATE_TEST_SUITE_P(
    Rows, RenderAsTextTest,
    testing::Values(RenderCase{"empty is empty text", std::monostate{}, ""},
                    RenderCase{"text as it is", std::string(" Тема\r\n"), " Тема\r\n"},
                    RenderCase{"integer in decimal", std::int64_t{-42}, "-42"},
                    RenderCase{"real with a decimal comma", 1.1, "1,1"},
                    RenderCase{"whole real without fraction", 3.0, "3"},
                    RenderCase{"true is Да", true, "Да"}, RenderCase{"false is Нет", false, "Нет"},
                    RenderCase{"date as day, month, year", DateTime{2020, 1, 23, 10, 0, 0},
                               "23.01.2020"}));

// What a typed property takes: the window's text read as its kind, or a value of another
// kind that converts without loss; nullopt where it does not fit.
struct KindCase {
  const char* rule;
  PropertyValue value;
  ValueKind kind;
  // Matters to the integer rows; rows of the other kinds pass kAnyInteger.
  IntegerRange range;
  // No value means refused, which is not the same as a value holding std::monostate.
  std::optional<PropertyValue> expected;
  friend void PrintTo(const KindCase& row, std::ostream* out) { *out << row.rule; }
};

class ValueOfKindTest : public testing::TestWithParam<KindCase> {};

TEST_P(ValueOfKindTest, ConvertsWhatFitsAndRefusesTheRest) {
  EXPECT_EQ(ValueOfKind(GetParam().value, GetParam().kind, GetParam().range), GetParam().expected);
}

constexpr IntegerRange kAnyInteger{};
// Both ends belong to the range: "255" fits and "256" does not.
constexpr IntegerRange kByte{0, 255};
const std::optional<PropertyValue> kNoFit = std::nullopt;

// Blanks around text are dropped when it is read as another kind, so " +42\t" gives 42, but text
// asked for as text keeps them. The whole text must be readable: "12а" is refused, not cut to 12.
// The range also binds a value that is an integer already, as with 5000000000 against 32 bits. An
// offset does not shift the time: 10:00 at +03:00 stays 10:00.
INSTANTIATE_TEST_SUITE_P(
    Rows, ValueOfKindTest,
    testing::Values(
        KindCase{"text stays text", std::string(" Тема "), ValueKind::kText, kAnyInteger,
                 std::string(" Тема ")},
        KindCase{"a real becomes the text the window shows", 2.5, ValueKind::kText, kAnyInteger,
                 std::string("2,5")},
        KindCase{"a boolean becomes Да", true, ValueKind::kText, kAnyInteger, std::string("Да")},
        KindCase{"decimal text with blanks and a plus", std::string(" +42\t"), ValueKind::kInteger,
                 kAnyInteger, std::int64_t{42}},
        KindCase{"a whole real is an integer", 7.0, ValueKind::kInteger, kAnyInteger,
                 std::int64_t{7}},
        KindCase{"a real with a fraction is no integer", 7.5, ValueKind::kInteger, kAnyInteger,
                 kNoFit},
        KindCase{"an integer above the range does not fit", std::string("256"), ValueKind::kInteger,
                 kByte, kNoFit},
        KindCase{"the top of the range fits", std::string("255"), ValueKind::kInteger, kByte,
                 std::int64_t{255}},
        KindCase{"32 bits hold no five billion", std::int64_t{5000000000}, ValueKind::kInteger,
                 kInt32Range, kNoFit},
        KindCase{"text that is no number", std::string("12а"), ValueKind::kInteger, kAnyInteger,
                 kNoFit},
        KindCase{"a decimal comma", std::string("12,5"), ValueKind::kReal, kAnyInteger, 12.5},
        KindCase{"a decimal point", std::string("-0.25"), ValueKind::kReal, kAnyInteger, -0.25},
        KindCase{"an integer is a real", std::int64_t{3}, ValueKind::kReal, kAnyInteger, 3.0},
        KindCase{"infinity spelled otherwise than INF", std::string("inf"), ValueKind::kReal,
                 kAnyInteger, kNoFit},
        KindCase{"Да in capitals", std::string("ДА"), ValueKind::kBoolean, kAnyInteger, true},
        KindCase{"ложь", std::string(" ложь "), ValueKind::kBoolean, kAnyInteger, false},
        KindCase{"1 is true", std::int64_t{1}, ValueKind::kBoolean, kAnyInteger, true},
        KindCase{"2 is no boolean", std::int64_t{2}, ValueKind::kBoolean, kAnyInteger, kNoFit},
        KindCase{"a date as the user writes it", std::string("1.9.2024 8:05"), ValueKind::kDate,
                 kAnyInteger, DateTime{2024, 9, 1, 8, 5, 0}},
        KindCase{"an ISO date with an offset", std::string("2019-06-11T10:00:00+03:00"),
                 ValueKind::kDate, kAnyInteger, DateTime{2019, 6, 11, 10, 0, 0}},
        KindCase{"the 29th of February of a year that has none", std::string("29.02.2023"),
                 ValueKind::kDate, kAnyInteger, kNoFit},
        KindCase{"empty fits text only", std::monostate{}, ValueKind::kDate, kAnyInteger, kNoFit}));

// Stands outside the table because NaN is unequal even to itself, so a row expecting it would
// fail. The table's tests run under the prefix Rows, so the shared suite name does not clash.
TEST(ValueOfKindTest, KeepsTheRealsXmlSchemaNames) {
  const std::optional<PropertyValue> infinite = ValueOfKind(std::string("-INF"), ValueKind::kReal);
  // ASSERT leaves the test here on a refusal, before the next line would read an empty optional.
  ASSERT_TRUE(infinite.has_value());
  EXPECT_EQ(std::get<double>(*infinite), -std::numeric_limits<double>::infinity());
  const std::optional<PropertyValue> nan = ValueOfKind(std::string("NaN"), ValueKind::kReal);
  ASSERT_TRUE(nan.has_value());
  EXPECT_TRUE(std::isnan(std::get<double>(*nan)));
}

struct TypeCodeCase {
  const char* rule;
  int code;
  // No value stands for a code that names no kind.
  std::optional<ValueKind> expected;
  friend void PrintTo(const TypeCodeCase& row, std::ostream* out) { *out << row.rule; }
};

class KindOfTypeCodeTest : public testing::TestWithParam<TypeCodeCase> {};

TEST_P(KindOfTypeCodeTest, NamesWordsTypes) {
  EXPECT_EQ(KindOfTypeCode(GetParam().code), GetParam().expected);
}

// Besides the five known codes, 0 and 6 test the neighbours on either side, where a range check
// off by one would show.
INSTANTIATE_TEST_SUITE_P(Rows, KindOfTypeCodeTest,
                         testing::Values(TypeCodeCase{"1 is a number", 1, ValueKind::kInteger},
                                         TypeCodeCase{"2 is yes or no", 2, ValueKind::kBoolean},
                                         TypeCodeCase{"3 is a date", 3, ValueKind::kDate},
                                         TypeCodeCase{"4 is text", 4, ValueKind::kText},
                                         TypeCodeCase{"5 is a real", 5, ValueKind::kReal},
                                         TypeCodeCase{"0 is no type", 0, std::nullopt},
                                         TypeCodeCase{"6 is no type", 6, std::nullopt}));

}  // namespace
}  // namespace word
