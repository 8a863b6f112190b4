/*
 * Checks ParseCsv against two tables of literal texts. Those in the first must parse without an
 * error and give the expected separator, cells and line numbers; those in the second must give an
 * exact error message. Each table feeds one parameterised test, so a new row becomes a test
 * without further code, and PrintTo makes a failing row show its rule.
 */
#include "tables/Csv.h"

#include <ostream>

#include <gtest/gtest.h>

namespace tables {
namespace {

using Cells = std::vector<std::vector<std::string>>;

// cells and lines run in parallel: lines[i] is the line of the text on which the record cells[i]
// begins, counted from 1 with the header.
struct CsvCase {
  const char* rule;
  std::string text;
  char separator;
  Cells cells;
  std::vector<int> lines;
  friend void PrintTo(const CsvCase& row, std::ostream* out) { *out << row.rule; }
};

class ParseCsvTest : public testing::TestWithParam<CsvCase> {};

// The error is asserted first, so that a refused text shows its message instead of a list of
// missing cells.
TEST_P(ParseCsvTest, ReadsTheDialect) {
  const CsvTable table = ParseCsv(GetParam().text);
  ASSERT_EQ(table.error, "") << GetParam().rule;
  EXPECT_EQ(table.separator, GetParam().separator);
  Cells cells;
  std::vector<int> lines;
  for (const CsvRow& row : table.rows) {
    cells.push_back(row.cells);
    lines.push_back(row.line);
  }
  EXPECT_EQ(cells, GetParam().cells) << GetParam().rule;
  EXPECT_EQ(lines, GetParam().lines) << GetParam().rule;
}

INSTANTIATE_TEST_SUITE_P(
    Dialects, ParseCsvTest,
    testing::Values(
        CsvCase{"commas and LF",
                "файл,студ\na.docx,иванов\n",
                ',',
                {{"файл", "студ"}, {"a.docx", "иванов"}},
                {1, 2}},
        CsvCase{"semicolons as Russian spreadsheets write them, CR LF",
                "файл;студ;тема\r\na.docx;иванов;Тема, с запятой\r\n",
                ';',
                {{"файл", "студ", "тема"}, {"a.docx", "иванов", "Тема, с запятой"}},
                {1, 2}},
        CsvCase{"byte-order mark skipped",
                "\xEF\xBB\xBF"
                "файл\na.docx",
                ',',
                {{"файл"}, {"a.docx"}},
                {1, 2}},
        CsvCase{"quotes, doubled quotes, separators and line breaks inside",
                "файл,тема\n\"a,b.docx\",\"Тема «\"\"x\"\"»\r\nвторая строка\"\nc.docx,\n",
                ',',
                {{"файл", "тема"}, {"a,b.docx", "Тема «\"x\"»\r\nвторая строка"}, {"c.docx", ""}},
                {1, 2, 4}},
        CsvCase{"blank lines and rows of empty cells skipped, empty cells kept",
                "файл,студ\n\n,\n  , \nb.docx,\n",
                ',',
                {{"файл", "студ"}, {"b.docx", ""}},
                {1, 5}},
        CsvCase{"tabs, as Excel's Unicode text writes them",
                "файл\tтема\na.docx\t\"Тема; с запятой, и\tтабуляцией\"\n",
                '\t',
                {{"файл", "тема"}, {"a.docx", "Тема; с запятой, и\tтабуляцией"}},
                {1, 2}},
        CsvCase{"no final line end", "файл\na.docx", ',', {{"файл"}, {"a.docx"}}, {1, 2}}));

struct BadCsvCase {
  const char* rule;
  std::string text;
  std::string error;
  friend void PrintTo(const BadCsvCase& row, std::ostream* out) { *out << row.rule; }
};

class BadCsvTest : public testing::TestWithParam<BadCsvCase> {};

TEST_P(BadCsvTest, SaysWhereAndWhy) {
  EXPECT_EQ(ParseCsv(GetParam().text).error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, BadCsvTest,
    testing::Values(BadCsvCase{"unterminated quote", "файл\n\"a.docx\n",
                               "строка 2: кавычка не закрыта до конца файла"},
                    BadCsvCase{"quote inside an unquoted cell", "файл\nab\"c\n",
                               "строка 2: кавычка внутри ячейки без кавычек"},
                    BadCsvCase{"text after a closing quote", "файл\n\"a\"b\n",
                               "строка 2: текст после закрывающей кавычки"},
                    BadCsvCase{"a record of the wrong width", "файл,студ\na.docx\n",
                               "строка 2: ячеек 1, а в заголовке 2"},
                    BadCsvCase{"empty text", "", "таблица пуста"}));

}  // namespace
}  // namespace tables
