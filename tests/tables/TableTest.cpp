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

Grid WithoutBlankRows(const Grid& grid) {
  Grid rows;
  for (const auto& row : grid) {
    bool blank = true;
    for (const std::string& cell : row) blank = blank && cell.empty();
    if (!blank) rows.push_back(row);
  }
  return rows;
}

Grid CellsOf(const Table& table) {
  Grid cells;
  for (const CsvRow& row : table.rows) cells.push_back(row.cells);
  return cells;
}

std::vector<int> LinesOf(const Table& table) {
  std::vector<int> lines;
  for (const CsvRow& row : table.rows) lines.push_back(row.line);
  return lines;
}

struct ShapeCase {
  std::string rule;
  std::string bytes;
  std::string format;  // what ReadTable reports
  friend void PrintTo(const ShapeCase& row, std::ostream* out) { *out << row.rule; }
};

class TableShapeTest : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(TableShapeTest, ReadsTheSameCellsAndLines) {
  const Table table = ReadTable(GetParam().bytes);
  ASSERT_EQ(table.error, "");
  EXPECT_EQ(table.format, GetParam().format);
  EXPECT_EQ(CellsOf(table), WithoutBlankRows(kGroup));
  EXPECT_EQ(LinesOf(table), (std::vector<int>{1, 2, 4}));
}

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

INSTANTIATE_TEST_SUITE_P(Shapes, TableShapeTest, ::testing::ValuesIn(ShapeCases()));

std::string ReadExample(const char* name) {
  std::ifstream in(std::string(TITLEPAGE_SOURCE_DIR) + "/examples/" + name, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

TEST(TableTest, TheShippedSpreadsheetIsTheTwinOfTheShippedCsv) {
  // группа.xlsx is saved by LibreOffice Calc from группа.csv (tools/make-example-tables.sh).
  const Table csv = ReadTable(ReadExample("группа.csv"));
  const Table xlsx = ReadTable(ReadExample("группа.xlsx"));
  ASSERT_EQ(csv.error, "");
  ASSERT_EQ(xlsx.error, "");
  EXPECT_EQ(xlsx.format, ".xlsx, лист «группа»");
  EXPECT_EQ(CellsOf(xlsx), CellsOf(csv));
  ASSERT_GE(csv.rows.size(), 2u);
  EXPECT_EQ(csv.rows[1].cells[0], "1");  // a number as the cell shows it, not 1.0
}

struct RefusalCase {
  const char* rule;
  std::string bytes;
  std::string error;
  friend void PrintTo(const RefusalCase& row, std::ostream* out) { *out << row.rule; }
};

class TableRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(TableRefusalTest, NamesTheProblemInOneLine) {
  const Table table = ReadTable(GetParam().bytes);
  EXPECT_EQ(table.error, GetParam().error);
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
        RefusalCase{"a byte no encoding of ours has", "файл\n\x98\xE0\n",
                    "кодировка не UTF-8, не UTF-16 с меткой BOM и не Windows-1251"},
        RefusalCase{"a UTF-16 mark over odd bytes", "\xFF\xFE\x41",
                    "метка UTF-16 LE есть, но текст не в этой кодировке"},
        RefusalCase{"a sheet whose text is not UTF-8",
                    testing::ExcelXlsxBytes({{"файл"}, {"a\xFF.docx"}}),
                    "таблица повреждена: в строке 2 текст не в UTF-8"},
        RefusalCase{"nothing", "", "таблица пуста"}));

}  // namespace
}  // namespace tables
