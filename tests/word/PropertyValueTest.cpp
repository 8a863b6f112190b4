/*
 * Checks how a property value of each kind in the table turns into the text of a field. Every row
 * holds one value and its exact text, and a single parameterized test compares them, so a new kind
 * needs only a new row.
 */
#include "word/PropertyValue.h"

#include <ostream>

#include <gtest/gtest.h>

namespace word {
namespace {

struct RenderCase {
  const char* rule;
  PropertyValue value;
  std::string expected;
  friend void PrintTo(const RenderCase& row, std::ostream* out) { *out << row.rule; }
};

class RenderAsTextTest : public testing::TestWithParam<RenderCase> {};

TEST_P(RenderAsTextTest, RendersForAField) {
  EXPECT_EQ(RenderAsText(GetParam().value), GetParam().expected) << GetParam().rule;
}

// The types are spelled out because the value holds alternatives: a bare literal such as -42 could
// fit several. Text keeps its leading space and line break, 3.0 loses its fraction, and the date
// pads month 1 to 01 and drops the time.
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

}  // namespace
}  // namespace word
