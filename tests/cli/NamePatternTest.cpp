#include "cli/NamePattern.h"

#include <ostream>

#include <gtest/gtest.h>

#include "cli/Report.h"

namespace cli {
namespace {

struct PatternCase {
  const char* rule;
  std::string pattern;
  std::string name;  // or the start of the error
  bool ok;
  friend void PrintTo(const PatternCase& row, std::ostream* out) { *out << row.rule; }
};

class NameFromPatternTest : public ::testing::TestWithParam<PatternCase> {};

TEST_P(NameFromPatternTest, MakesTheRowsFileName) {
  const props::PropertyTable table = props::BuildPropertyTable([] { return 2026; });
  std::array<std::string, props::kPropCount> values;
  values[2] = "Иванов Иван Иванович";
  values[12] = "Иванов";
  values[13] = "И";
  values[14] = "И";
  values[8] = "1ПО/21Д";
  values[3] = "..";
  const word::Result<std::string> name = NameFromPattern(GetParam().pattern, values, table);
  ASSERT_EQ(static_cast<bool>(name), GetParam().ok) << (name ? *name : name.error().description);
  if (name) {
    EXPECT_EQ(*name, GetParam().name);
  } else {
    EXPECT_EQ(name.error().description.rfind(GetParam().name, 0), 0u) << name.error().description;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, NameFromPatternTest,
    ::testing::Values(
        PatternCase{"keys in any case, folders of the pattern kept",
                    "группа/{студ-ф} {СТУД-И}{студ-о}.docx", "группа/Иванов ИИ.docx", true},
        PatternCase{"a slash of a value names no folder", "{уч-груп}/{студ-ф}.docx",
                    "1ПО_21Д/Иванов.docx", true},
        PatternCase{"dots alone name no folder", "{рук}/x.docx", "__/x.docx", true},
        PatternCase{"an unknown key", "{автор}.docx", "--name: неизвестный ключ «автор»", false},
        PatternCase{"an open brace", "{студ-ф.docx", "--name: «{» без «}»", false},
        PatternCase{"only empty values", "{рец-ф}{рец-и}.docx", "имя файла по --name пусто", false},
        PatternCase{"no name before the extension", "группа/{рец-ф}.docx",
                    "имя файла по --name пусто", false}));

}  // namespace
}  // namespace cli
