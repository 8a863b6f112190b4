#pragma once

// The table of `batch` as a department keeps it: CSV from Excel or LibreOffice Calc in any of
// the encodings they write, or the spreadsheet file itself (.xlsx, .ods).

#include <optional>
#include <string>
#include <string_view>

#include "tables/Csv.h"

namespace tables {

struct Table {
  std::string format;  // what was read, in Russian: «CSV, Windows-1251, разделитель «;»»
  std::vector<CsvRow> rows;  // rows[0] is the header; line is the file's line or sheet row
  std::string error;         // the table cannot be read: one line saying why
};

// Reads a table from its bytes, whatever the file name says: an .xlsx or .ods package (first
// sheet), or CSV in UTF-8 (with or without BOM), UTF-16 LE/BE with BOM, or Windows-1251 when
// the text is not UTF-8. Cells come as UTF-8, as the spreadsheet shows them (a number 7 as
// "7"); empty rows are skipped.
Table ReadTable(std::string bytes);

// Text in the Windows-1251 code page as UTF-8; fails (nullopt) on a byte the page lacks or
// one that decodes to a control character other than tab and line ends (no table has them).
std::optional<std::string> FromWindows1251(std::string_view bytes);

}  // namespace tables
