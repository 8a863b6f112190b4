#pragma once

// Tables as departments make them, built from their documented formats: CSV in the encodings
// spreadsheets write, an .xlsx in the shape Excel saves, an .ods in the shape LibreOffice
// Calc saves.

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace tables::testing {

using Grid = std::vector<std::vector<std::string>>;

enum class Encoding { kUtf8, kUtf8Bom, kUtf16LeBom, kUtf16BeBom, kWindows1251 };

// The grid as CSV with that separator (cells quoted when they need it), CR LF line ends, in
// the encoding.
std::string CsvBytes(const Grid& grid, char separator, Encoding encoding);

// The grid as Excel writes an .xlsx: shared strings for text, numbers as <v>, a blank row
// skipped by its row number, the first sheet named «Лист1».
std::string ExcelXlsxBytes(const Grid& grid);

// The grid as LibreOffice Calc writes an .ods: text:p per cell, numbers with office:value,
// repeated empty cells and rows to the sheet's end.
std::string CalcOdsBytes(const Grid& grid);

// A zip holding the entries, in order (mimetype first when given, stored).
std::string ZipBytes(const std::vector<std::pair<std::string, std::string>>& entries);

// An .xlsx whose first sheet's <sheetData> holds rows (XML), with the shared strings given.
std::string XlsxWithRows(const std::string& rows, const std::vector<std::string>& shared = {});
// An .ods whose first sheet holds rows (the XML inside <table:table>).
std::string OdsWithRows(const std::string& rows);
// The same sheet as a flat OpenDocument file (.fods) in UTF-8.
std::string FlatOdsWithRows(const std::string& rows);

// The code pages of Russian text a table may come in besides Unicode.
enum class CodePage { kWindows1251, kKoi8R, kCp866, kIso88595 };
// UTF-8 text of ASCII and Russian letters in the code page.
std::string InCodePage(std::string_view utf8, CodePage page);

// The names of a batch table's header: «файл» and the keys of the editable fields.
std::vector<std::string> BatchColumnNames();

// A table made to hurt the reader (memory, time, a false reason), with the one-line error
// the reader must give for it.
struct HostileTable {
  std::string name;  // what is odd, as a file name: "ods-rows-repeated-a-million-times"
  std::string file;  // the name it is saved under: "t.ods"
  std::string bytes;
  std::string error;  // what the refusal says
  friend void PrintTo(const HostileTable& table, std::ostream* out) { *out << table.name; }
};
const std::vector<HostileTable>& HostileTables();

}  // namespace tables::testing
