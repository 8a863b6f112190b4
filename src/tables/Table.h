#pragma once

// The table of `batch` as a department keeps it: CSV from Excel or LibreOffice Calc in any of
// the encodings they write, or the spreadsheet file itself (.xlsx, .ods, a flat .fods).

#include <string>
#include <vector>

#include "tables/Csv.h"
#include "tables/Limits.h"

namespace tables {

struct Table {
  std::string format;  // what was read, in Russian: «CSV, Windows-1251, разделитель «;»»
  std::vector<CsvRow> rows;  // rows[0] is the header; line is the file's line or sheet row
  std::string error;         // the table cannot be read: one line saying why
};

struct ReadOptions {
  // The names a header holds (compared as props::KeyForm compares): they tell the code page of a
  // table that is not UTF-8.
  std::vector<std::string> column_names;
  TableLimits limits;
};

// Reads a table from its bytes, whatever the file name says: an .xlsx or .ods package (first
// sheet), a flat OpenDocument spreadsheet (.fods), or CSV in UTF-8 (with or without BOM),
// UTF-16 LE/BE with BOM, Windows-1251, KOI8-R or CP866. Cells come as UTF-8, as the
// spreadsheet shows them (a number 7 as "7"); empty rows are skipped. A table over one of the
// limits, a web page or another program's file saved under a table's name, is refused with
// the reason.
Table ReadTable(std::string bytes, const ReadOptions& options = {});

}  // namespace tables
