#pragma once

// Tables as departments make them, built from their documented formats: CSV in the encodings
// spreadsheets write, an .xlsx in the shape Excel saves, an .ods in the shape LibreOffice
// Calc saves.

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

}  // namespace tables::testing
