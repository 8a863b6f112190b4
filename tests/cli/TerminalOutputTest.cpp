// What titlepage-cli shows a person at a terminal: help wrapped to the terminal's lines, the
// progress bar within the terminal's width (and without escapes where TERM=dumb), durations
// in the unit that fits, the parser's reading of --json=VALUE.

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/CommandLine.h"
#include "cli/Progress.h"
#include "text/Utf8.h"

namespace cli {
namespace {

// A final line feed adds no entry, since getline stops at the end of the text, while an empty line
// in the middle is kept as "". Expected lists therefore need not say whether the wrapped text ends
// with a line feed.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

struct WrapCase {
  const char* rule;
  std::string help;
  std::size_t width;
  std::vector<std::string> expected;
  friend void PrintTo(const WrapCase& row, std::ostream* out) { *out << row.rule; }
};

class WrapHelpTest : public testing::TestWithParam<WrapCase> {};

TEST_P(WrapHelpTest, BreaksLongLinesAtBlanksUnderTheirText) {
  EXPECT_EQ(Lines(WrapHelp(GetParam().help, GetParam().width)), GetParam().expected);
}

// The limit is inclusive and counted in letters. In the --jobs row the text starts after 12
// columns, and "число параллельных" takes 18 more, exactly 30; the next lines are indented by the
// same 12. Adding "умолчанию" to the second line would make 32, so it moves down. "абвгд ежзий"
// fills its 11 columns, though it takes 21 bytes in UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Rows, WrapHelpTest,
    testing::Values(
        WrapCase{"a short line stays", "  --json  вывод в JSON\n", 40, {"  --json  вывод в JSON"}},
        WrapCase{"an option's text continues under its text",
                 "  --jobs N  число параллельных потоков по умолчанию ядра\n",
                 30,
                 {"  --jobs N  число параллельных", "            потоков по",
                  "            умолчанию ядра"}},
        WrapCase{"Russian letters count as one column each",
                 "абвгд ежзий клмно",
                 11,
                 {"абвгд ежзий", "клмно"}},
        WrapCase{"a word longer than the line stays whole",
                 "  x  " + std::string(50, 'y'),
                 20,
                 {"  x  " + std::string(50, 'y')}},
        WrapCase{"lines keep their order and blank lines stay",
                 "one two three\n\nfour",
                 8,
                 {"one two", "three", "", "four"}}));

// The real help of every command fits 80 columns once wrapped.
TEST(WrapHelpTest, EveryHelpLineOfTheProgramFitsEightyColumns) {
  CLI::App app{"titlepage-cli: титульные данные дипломного проекта в документе Word"};
  UseRussianHelp(app);
  CommonOptions options;
  CLI::App* batch = AddCommand(app, "batch", "Записать поля в документы по таблице", options);
  std::string name;
  batch
      ->add_option("--name", name,
                   "имена файлов из значений строки: \"{студ-ф} {студ-и}{студ-о}.docx\", папки "
                   "создаются, а значение никогда не называет другую папку")
      ->type_name("ОБРАЗЕЦ");
  // Checks the program's own help and that of a subcommand, whose --name description is far longer
  // than one line and so has to be wrapped.
  for (const std::string& help : {app.help(), batch->help()}) {
    for (const std::string& line : Lines(WrapHelp(help, 80))) {
      // Measured in code points, because a byte count would nearly double the length of Russian
      // text. Exactly 80 is allowed here, unlike the progress line, which must stay below the
      // width.
      EXPECT_LE(text::CodePointCount(line), 80u) << line;
    }
  }
}

struct JsonFlagCase {
  const char* rule;
  // As in main, the first entry is the program's name, not an argument.
  std::vector<const char*> argv;
  bool json;
  friend void PrintTo(const JsonFlagCase& row, std::ostream* out) { *out << row.rule; }
};

class AsksForJsonTest : public testing::TestWithParam<JsonFlagCase> {};

TEST_P(AsksForJsonTest, ReadsTheFlagAsTheParserDoes) {
  const std::vector<const char*>& argv = GetParam().argv;
  // The vector has no null pointer after its last entry, as main's argv would, so AsksForJson must
  // stop at argc.
  EXPECT_EQ(AsksForJson(static_cast<int>(argv.size()), argv.data()), GetParam().json);
}

// A later flag overrides an earlier one, so --json followed by --json=no gives false. A value that
// is no boolean, such as "maybe", also gives false, and so does a --json placed after the --
// separator.
INSTANTIATE_TEST_SUITE_P(
    Rows, AsksForJsonTest,
    testing::Values(JsonFlagCase{"plain --json", {"cli", "show", "--json"}, true},
                    JsonFlagCase{
                        "--json=false asks for text", {"cli", "show", "--json=false"}, false},
                    JsonFlagCase{"--json=0 asks for text", {"cli", "show", "--json=0"}, false},
                    JsonFlagCase{"--json=true", {"cli", "show", "--json=true"}, true},
                    JsonFlagCase{"the last one counts", {"cli", "--json", "--json=no"}, false},
                    JsonFlagCase{"a value the parser refuses", {"cli", "--json=maybe"}, false},
                    JsonFlagCase{"after -- it is a file name", {"cli", "--", "--json"}, false}));

struct DurationCase {
  const char* rule;
  double seconds;
  std::string shown;
  friend void PrintTo(const DurationCase& row, std::ostream* out) { *out << row.rule; }
};

class DurationTest : public testing::TestWithParam<DurationCase> {};

TEST_P(DurationTest, ShowsTheUnitThatFits) {
  EXPECT_EQ(Duration(GetParam().seconds), GetParam().shown);
}

// The rows sit near the points where the unit changes. 0.0001 s is 0.1 ms and is raised to 1
// instead of showing 0; 0.9994 s is 999.4 ms and still rounds to 999 ms. 9.94 rounds to 9,9 and
// keeps its tenth, while 42.4 loses it. 185.2 is 3 × 60 + 5.2, shown as 3 min 5 s. The decimal
// mark is a comma.
INSTANTIATE_TEST_SUITE_P(
    Rows, DurationTest,
    testing::Values(DurationCase{"a 25 ms batch in milliseconds", 0.025, "25 мс"},
                    DurationCase{"under a millisecond is one", 0.0001, "1 мс"},
                    DurationCase{"almost a second", 0.9994, "999 мс"},
                    DurationCase{"seconds with a tenth below ten", 1.5, "1,5 с"},
                    DurationCase{"rounds to the tenth", 9.94, "9,9 с"},
                    DurationCase{"whole seconds from ten", 42.4, "42 с"},
                    DurationCase{"minutes and seconds", 185.2, "3 мин 5 с"}));

struct WidthCase {
  const char* rule;
  std::size_t columns;
  std::size_t done;
  std::vector<std::string> present;
  std::vector<std::string> absent;
  friend void PrintTo(const WidthCase& row, std::ostream* out) { *out << row.rule; }
};

class ProgressLineTest : public testing::TestWithParam<WidthCase> {};

TEST_P(ProgressLineTest, StaysShorterThanTheTerminal) {
  // The total of 1000 and the 3 errors are the same for every row, so rows differ only in width
  // and in the number done.
  const std::string line = ProgressLine(GetParam().done, 1000, 3, 2.0, GetParam().columns);
  // Strictly less, since filling the last column can make a terminal wrap, and a carriage return
  // would then no longer reach the start of the line being redrawn.
  EXPECT_LT(text::CodePointCount(line), GetParam().columns) << line;
  for (const std::string& part : GetParam().present) {
    EXPECT_NE(line.find(part), std::string::npos) << part << " in " << line;
  }
  for (const std::string& part : GetParam().absent) {
    EXPECT_EQ(line.find(part), std::string::npos) << part << " in " << line;
  }
}

// The narrower rows show what gives way: the time left is gone at 50 columns, the rate as well at
// 30, and the counts remain. At 10 columns no part is promised and only the length is checked. The
// last row is wide enough for the time left, but with 1000 of 1000 done there is none to show.
INSTANTIATE_TEST_SUITE_P(
    Rows, ProgressLineTest,
    testing::Values(
        WidthCase{"80 columns hold it all",
                  80,
                  100,
                  {"█", "100/1000", "ошибок: 3", "док/с", "осталось"},
                  {}},
        WidthCase{
            "50 columns drop the time left", 50, 100, {"█", "100/1000", "ошибок: 3"}, {"осталось"}},
        WidthCase{"30 columns keep the counts", 30, 100, {"100/1000"}, {"осталось", "док/с"}},
        WidthCase{"10 columns cut the line", 10, 100, {}, {}},
        WidthCase{"the last row has no time left", 80, 1000, {"1000/1000"}, {"осталось"}}));

struct TerminalCase {
  const char* rule;
  Terminal terminal;
  bool escapes;
  friend void PrintTo(const TerminalCase& row, std::ostream* out) { *out << row.rule; }
};

class ProgressTest : public testing::TestWithParam<TerminalCase> {};

// Every update redraws one line: no line feed before Finish, nothing wider than the terminal,
// and ANSI escapes only where the terminal takes them.
TEST_P(ProgressTest, RedrawsOneLineThatFits) {
  std::ostringstream err;
  const Terminal terminal = GetParam().terminal;
  Progress progress(err, 500, true, [terminal] { return terminal; });
  // Goes through 0, 50, ... 500; the integer division makes the error count climb from 0 to 5, so
  // the text changes its length between updates.
  for (std::size_t done = 0; done <= 500; done += 50) progress.Draw(done, done / 100);
  // Drawing again after a Clear has to keep to the same single line.
  progress.Clear();
  progress.Draw(500, 5);
  // Copied before Finish, whose line feed would break the check below.
  const std::string drawn = err.str();
  EXPECT_EQ(drawn.find('\n'), std::string::npos);
  EXPECT_EQ(drawn.find('\x1b') != std::string::npos, GetParam().escapes) << drawn;
  std::istringstream pieces(drawn);
  // Each redraw goes back with a carriage return, so splitting there gives the separate states of
  // the line.
  for (std::string piece; std::getline(pieces, piece, '\r');) {
    // The sequence is four bytes (ESC, [, 2, K) that take up no column, so it is removed before
    // measuring.
    if (piece.starts_with("\x1b[2K")) piece.erase(0, 4);
    // Erase-to-end-of-line is cut off together with whatever follows it. Without escapes neither
    // sequence occurs, and blanks written over old text count towards the width.
    if (const auto escape = piece.find("\x1b[K"); escape != std::string::npos) piece.erase(escape);
    EXPECT_LT(text::CodePointCount(piece), terminal.columns) << piece;
  }
  progress.Finish();
  // The line feed comes from Finish, so later output starts on a line of its own.
  EXPECT_EQ(err.str().back(), '\n');
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ProgressTest,
    testing::Values(TerminalCase{"a 50-column terminal", {50, true}, true},
                    TerminalCase{"TERM=dumb gets no escapes", {80, false}, false},
                    TerminalCase{"a narrow dumb terminal", {24, false}, false}));

}  // namespace
}  // namespace cli
