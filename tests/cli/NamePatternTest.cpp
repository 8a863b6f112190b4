/*
 * Runs NameFromPattern over a table of patterns. Each row starts from one shared set of property
 * values, overrides some of them by index, and expects either a finished file name or the start of
 * an error text. Together the rows separate slashes and dots written in the pattern, which may
 * steer the path, from those that arrive inside a value, which may not.
 */
#include "cli/NamePattern.h"

#include <map>
#include <ostream>

#include <gtest/gtest.h>

#include "cli/Report.h"

namespace cli {
namespace {

// `name` is read according to `ok`: the whole file name, compared for equality, when true, and a
// prefix of the error description when false.
struct PatternCase {
  const char* rule;
  std::string pattern;
  std::map<int, std::string> changed;  // values of the row other than the usual ones
  std::string name;                    // or the start of the error
  bool ok;
  // GoogleTest finds this by argument-dependent lookup and prints the rule for a failed row
  // instead of the struct's raw contents.
  friend void PrintTo(const PatternCase& row, std::ostream* out) { *out << row.rule; }
};

class NameFromPatternTest : public ::testing::TestWithParam<PatternCase> {};

TEST_P(NameFromPatternTest, MakesTheRowsFileName) {
  const props::PropertyTable table = props::BuildPropertyTable([] { return 2026; });
  // Entries not set below stay empty strings. The rows with {рец-ф} and {рец-и} rely on that to
  // get an empty file name.
  std::array<std::string, props::kPropCount> values;
  values[2] = "Иванов Иван Иванович";
  values[12] = "Иванов";
  values[13] = "И";
  values[14] = "И";
  values[8] = "1ПО/21Д";
  // Glued to another key this is harmless: {рук}{студ-ф} gives "..Иванов". As a whole folder,
  // {рук}/ would mean the parent, so that row expects a refusal.
  values[3] = "..";
  // Applied after the usual values, so an empty string here blanks one of them. The array's
  // operator[] checks no bounds: a row's keys must lie between 0 and kPropCount - 1.
  for (const auto& [index, value] : GetParam().changed) {
    values[static_cast<std::size_t>(index)] = value;
  }
  const word::Result<std::string> name = NameFromPattern(GetParam().pattern, values, table);
  // Fatal on purpose: past this line the result agrees with `ok`, so `name` is compared in its
  // right meaning below.
  ASSERT_EQ(static_cast<bool>(name), GetParam().ok) << (name ? *name : name.error().description);
  if (name) {
    EXPECT_EQ(*name, GetParam().name);
    // Only the pattern's own text may name the root.
    EXPECT_EQ(name->starts_with('/'), GetParam().pattern.starts_with('/')) << *name;
  } else {
    // rfind from position 0 can match only at the very start, which makes this a prefix test; the
    // description may go on after it.
    EXPECT_EQ(name.error().description.rfind(GetParam().name, 0), 0u) << name.error().description;
  }
}

// Indexes into the values array, used as keys of `changed`. The patterns reach them as {уч-груп},
// {рец} and {рук-и}.
constexpr int kGroup = 8;
constexpr int kReviewer = 4;
constexpr int kSupervisorInitial = 16;

// The zero-byte row passes the length 7 (two dots, the zero, four characters of "/etc") because a
// bare literal would end at the zero. The zero and the slash each become an underscore, hence
// "..__etc".
INSTANTIATE_TEST_SUITE_P(
    Rows, NameFromPatternTest,
    ::testing::Values(
        PatternCase{"keys in any case, folders of the pattern kept",
                    "группа/{студ-ф} {СТУД-И}{СТУД-о}.docx",
                    {},
                    "группа/Иванов ИИ.docx",
                    true},
        PatternCase{"a slash of a value names no folder",
                    "{уч-груп}/{студ-ф}.docx",
                    {},
                    "1ПО_21Д/Иванов.docx",
                    true},
        PatternCase{"a value's dots inside a longer name are kept",
                    "{рук}{студ-ф}.docx",
                    {},
                    "..Иванов.docx",
                    true},
        PatternCase{"the pattern's own ./ is the current folder",
                    "./{студ-ф}.docx",
                    {},
                    "./Иванов.docx",
                    true},
        PatternCase{"an empty value at the start never makes the name absolute",
                    "{уч-груп}/{студ-ф}.docx",
                    {{kGroup, ""}},
                    "папка в имени файла по --name пуста: нет значения «уч-груп»",
                    false},
        PatternCase{"a blank value is empty too",
                    "{уч-груп}/{студ-ф}.docx",
                    {{kGroup, "   "}},
                    "папка в имени файла по --name пуста: нет значения «уч-груп»",
                    false},
        PatternCase{"an empty value between folders",
                    "группы/{уч-груп}/{студ-ф}.docx",
                    {{kGroup, ""}},
                    "папка в имени файла по --name пуста: нет значения «уч-груп»",
                    false},
        PatternCase{"a value of two dots is refused, not followed",
                    "{рук}/x.docx",
                    {},
                    "имя по --name: значение «рук» даёт «..»",
                    false},
        PatternCase{"a value of one dot is refused",
                    "{рец}/x.docx",
                    {{kReviewer, "."}},
                    "имя по --name: значение «рец» даёт «.»",
                    false},
        PatternCase{"two values that together make two dots",
                    "{рец}{рук-и}/x.docx",
                    {{kReviewer, "."}, {kSupervisorInitial, "."}},
                    "имя по --name: значение «рец», «рук-и» даёт «..»",
                    false},
        PatternCase{"a zero byte of a value cuts no name short",
                    "{рец}/x.docx",
                    {{kReviewer, std::string("..\0/etc", 7)}},
                    "..__etc/x.docx",
                    true},
        PatternCase{"the pattern's own folder may be any",
                    "/srv/{уч-груп}/{студ-ф}.docx",
                    {},
                    "/srv/1ПО_21Д/Иванов.docx",
                    true},
        PatternCase{"an empty value below the pattern's own folder",
                    "/srv/{уч-груп}/{студ-ф}.docx",
                    {{kGroup, ""}},
                    "папка в имени файла по --name пуста: нет значения «уч-груп»",
                    false},
        PatternCase{
            "an unknown key", "{автор}.docx", {}, "--name: неизвестный ключ «автор»", false},
        PatternCase{"an open brace", "{студ-ф.docx", {}, "--name: «{» без «}»", false},
        PatternCase{
            "only empty values", "{рец-ф}{рец-и}.docx", {}, "имя файла по --name пусто", false},
        PatternCase{"no name before the extension",
                    "группа/{рец-ф}.docx",
                    {},
                    "имя файла по --name пусто",
                    false}));

}  // namespace
}  // namespace cli
