/*
 * Feeds raw bytes to ReadTable and checks the Table that comes back: its error, the format it
 * reports, and the cells and line number of each row. The first suite writes one grid as CSV in
 * several encodings and separators, as .xlsx and as .ods, and expects the same rows from all of
 * them. The second suite gives bytes that must be refused and compares the whole error text. Two
 * single tests cover a hand-written .xlsx and the pair of example tables read from the source
 * folder.
 */
#include "tables/Table.h"

#include <fstream>
#include <ostream>
#include <sstream>

#include <gtest/gtest.h>

#include "TableFixtures.h"

namespace tables {
namespace {

using testing::CsvBytes;
using testing::Encoding;
using testing::Grid;

// A department's table: a «№» column, headers typed as people type them, text with the
// separators and quotes inside, a four-digit year, an empty row, a run of blanks.
const Grid kGroup = {
    {"№", "Файл", "студ", "уч-ном", "год-поступления", "Примечание"},
    {"1", "a.docx", "иванов иван иванович", "7", "2021", "тема «x»; с \"кавычкой\", и запятой"},
    {"", "", "", "", "", ""},
    {"2", "b.docx", "петрова-водкина  анна", "12", "20", ""},
};

// A row is blank when every cell is the empty string, so a cell holding a space keeps its row. Of
// the four rows of kGroup three stay, which is what the reader must return.
Grid WithoutBlankRows(const Grid& grid) {
  Grid rows;
  for (const auto& row : grid) {
    bool blank = true;
    for (const std::string& cell : row) blank = blank && cell.empty();
    if (!blank) rows.push_back(row);
  }
  return rows;
}

// Drops the line numbers, so that a read table compares directly with a Grid.
Grid CellsOf(const Table& table) {
  Grid cells;
  for (const CsvRow& row : table.rows) cells.push_back(row.cells);
  return cells;
}

// The line numbers apart from the cells: they show whether a skipped blank row was still counted.
std::vector<int> LinesOf(const Table& table) {
  std::vector<int> lines;
  for (const CsvRow& row : table.rows) lines.push_back(row.line);
  return lines;
}

// For CSV the rule and the format are the same text; for the spreadsheets the rule is a
// description of its own.
struct ShapeCase {
  std::string rule;
  std::string bytes;
  std::string format;  // what ReadTable reports
  friend void PrintTo(const ShapeCase& row, std::ostream* out) { *out << row.rule; }
};

class TableShapeTest : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(TableShapeTest, ReadsTheSameCellsAndLines) {
  const Table table = ReadTable(GetParam().bytes);
  // Stops here for a refused table, so that the refusal is reported rather than a list of missing
  // cells.
  ASSERT_EQ(table.error, "");
  EXPECT_EQ(table.format, GetParam().format);
  EXPECT_EQ(CellsOf(table), WithoutBlankRows(kGroup));
  EXPECT_EQ(LinesOf(table), (std::vector<int>{1, 2, 4}));
}

// Five encodings by three separators give 15 CSV cases, and the two spreadsheets make 17. All come
// from kGroup, so a change to that grid changes each case, and its line numbers are written out in
// the test above.
std::vector<ShapeCase> ShapeCases() {
  std::vector<ShapeCase> cases;
  const std::pair<Encoding, const char*> encodings[] = {{Encoding::kUtf8, "UTF-8"},
                                                        {Encoding::kUtf8Bom, "UTF-8 с меткой BOM"},
                                                        {Encoding::kUtf16LeBom, "UTF-16 LE"},
                                                        {Encoding::kUtf16BeBom, "UTF-16 BE"},
                                                        {Encoding::kWindows1251, "Windows-1251"}};
  const std::pair<char, const char*> separators[] = {
      {';', "«;»"}, {',', "«,»"}, {'\t', "табуляция"}};
  for (const auto& [encoding, encoding_name] : encodings) {
    for (const auto& [separator, separator_name] : separators) {
      // The exact text ReadTable must report, for example "CSV, UTF-16 LE, разделитель «,»".
      const std::string format =
          std::string("CSV, ") + encoding_name + ", разделитель " + separator_name;
      cases.push_back({format, CsvBytes(kGroup, separator, encoding), format});
    }
  }
  cases.push_back(
      {"an .xlsx as Excel saves it", testing::ExcelXlsxBytes(kGroup), ".xlsx, лист «Лист1»"});
  cases.push_back({"an .ods as LibreOffice Calc saves it", testing::CalcOdsBytes(kGroup),
                   ".ods, лист «Лист1»"});
  return cases;
}

// No name function is given, so gtest numbers the cases: the rules hold spaces and punctuation,
// which its test names do not allow.
INSTANTIATE_TEST_SUITE_P(Shapes, TableShapeTest, ::testing::ValuesIn(ShapeCases()));

// Opened as binary so that the bytes arrive unchanged. A file that cannot be opened gives an empty
// string, which ReadTable refuses as an empty table, so the caller's check of the error catches
// it.
std::string ReadExample(const char* name) {
  std::ifstream in(std::string(TITLEPAGE_SOURCE_DIR) + "/examples/" + name, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

TEST(TableTest, InlineStringsAndCellsWithoutReferencesAsOtherWritersSaveThem) {
  // Writers other than Excel put text in the cell (t="inlineStr"), leave out cell references,
  // prefix the elements, and store computed numbers with their binary tail.
  const std::string sheet =
      R"(<x:worksheet xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
      R"(<x:sheetData><x:row><x:c t="inlineStr"><x:is><x:t>файл</x:t></x:is></x:c>)"
      R"(<x:c t="inlineStr"><x:is><x:t>уч-ном</x:t></x:is></x:c></x:row>)"
      R"(<x:row><x:c t="inlineStr"><x:is><x:t>a.docx</x:t></x:is></x:c>)"
      R"(<x:c><x:v>7.0000000000000009</x:v></x:c></x:row></x:sheetData></x:worksheet>)";
  const std::string workbook =
      R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
      R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
      R"(<sheets><sheet name="Data" sheetId="1" r:id="rId1"/></sheets></workbook>)";
  // The target starts with a slash, so it is counted from the root of the package, while the zip
  // entry below has the same name without the slash.
  const std::string rels =
      R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
      R"(<Relationship Id="rId1" Target="/xl/worksheets/data.xml" )"
      R"(Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet"/>)"
      R"(</Relationships>)";
  // The sheet is reached in steps: the workbook gives the name Data and the id rId1, the
  // relationships turn rId1 into a part name, and that part holds the rows.
  const Table table = ReadTable(testing::ZipBytes({{"xl/workbook.xml", workbook},
                                                   {"xl/_rels/workbook.xml.rels", rels},
                                                   {"xl/worksheets/data.xml", sheet}}));
  ASSERT_EQ(table.error, "");
  EXPECT_EQ(table.format, ".xlsx, лист «Data»");
  EXPECT_EQ(CellsOf(table), (Grid{{"файл", "уч-ном"}, {"a.docx", "7"}}));
}

TEST(TableTest, TheShippedSpreadsheetIsTheTwinOfTheShippedCsv) {
  // группа.xlsx is saved by LibreOffice Calc from группа.csv (tools/make-example-tables.sh).
  const Table csv = ReadTable(ReadExample("группа.csv"));
  const Table xlsx = ReadTable(ReadExample("группа.xlsx"));
  // Both errors are checked before the cells are compared, since two tables without rows would
  // count as equal.
  ASSERT_EQ(csv.error, "");
  ASSERT_EQ(xlsx.error, "");
  EXPECT_EQ(xlsx.format, ".xlsx, лист «группа»");
  EXPECT_EQ(CellsOf(xlsx), CellsOf(csv));
  // An assertion, because rows[1] below needs a second row.
  ASSERT_GE(csv.rows.size(), 2u);
  EXPECT_EQ(csv.rows[1].cells[0], "1");  // a number as the cell shows it, not 1.0
}

struct RefusalCase {
  const char* rule;
  std::string bytes;
  std::string error;
  friend void PrintTo(const RefusalCase& row, std::ostream* out) { *out << row.rule; }
};

// A spreadsheet-shaped zip whose one part has a line break in its name, and whose local header
// spells that name otherwise than its directory record.
std::string LocalNameDiffers() {
  std::string bytes = testing::ZipBytes({{"xl/work\nbook.xml", "<workbook/>"}});
  // One byte replaces one byte, so the lengths and offsets in the zip still fit.
  bytes[bytes.find('\n')] = '_';  // the local header comes first
  return bytes;
}

class TableRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(TableRefusalTest, NamesTheProblemInOneLine) {
  const Table table = ReadTable(GetParam().bytes);
  EXPECT_EQ(table.error, GetParam().error);
  // This also guards the table of cases: an expected text with a line break in it would pass the
  // comparison above and fail here.
  EXPECT_EQ(table.error.find('\n'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, TableRefusalTest,
    ::testing::Values(
        RefusalCase{"an old .xls", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + "rest",
                    "таблица в старом формате Excel (.xls): сохраните её как .xlsx или CSV"},
        RefusalCase{"a Word document", testing::ZipBytes({{"word/document.xml", "<w:document/>"}}),
                    "это документ Word, а не таблица"},
        RefusalCase{"another zip", testing::ZipBytes({{"a.txt", "a"}}),
                    "архив zip, но не таблица .xlsx или .ods"},
        RefusalCase{"UTF-16 without its mark", std::string("\x44\x04;\0a\0", 6),
                    "не текст: нулевые байты (UTF-16 без метки BOM или двоичный файл)"},
        RefusalCase{"UTF-8 text with bytes of no UTF-8 names where they stand", "файл\n\x98\xE0\n",
                    "текст в UTF-8, но в строке 2 байт 1 (0x98) не из UTF-8: сохраните таблицу "
                    "в UTF-8 заново"},
        RefusalCase{"a UTF-16 mark over odd bytes", "\xFF\xFE\x41",
                    "метка UTF-16 LE есть, но текст не в этой кодировке"},
        RefusalCase{"a sheet whose text is not UTF-8",
                    testing::ExcelXlsxBytes({{"файл"}, {"a\xFF.docx"}}),
                    "таблица повреждена: в строке 2 текст не в UTF-8"},
        RefusalCase{"nothing", "", "таблица пуста"},
        RefusalCase{"a damaged part whose name holds a line break", LocalNameDiffers(),
                    "архив zip повреждён: Документ «» повреждён: часть «xl/work\\x0Abook.xml»: "
                    "локальный заголовок не совпадает с оглавлением zip-архива."}));

}  // namespace
}  // namespace tables
