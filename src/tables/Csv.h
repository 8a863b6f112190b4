#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tables/Limits.h"

namespace tables {

// One record of a table, with the line of the file it starts on (1 for the first line).
struct CsvRow {
  int line = 0;
  std::vector<std::string> cells;
};

struct CsvTable {
  char separator = ',';
  std::vector<CsvRow> rows;  // the header is rows[0]
  std::string error;         // non-empty when the text is not a valid table: says where and why
};

// Parses CSV as RFC 4180 describes it: quoted cells with "" for a quote, separators and line
// breaks inside quotes, CR LF or LF line ends, a UTF-8 byte-order mark skipped. The separator
// is the one the header line holds most of outside quotes: a tab (Excel's «Unicode text»), ";"
// (spreadsheets in Russian locales) or ","; ties go in that order. Blank lines and rows of
// empty cells are skipped. Every other record must have as many cells as the header. More
// cells or rows than the limits allow make the error «таблица слишком велика: …».
CsvTable ParseCsv(std::string_view text, const TableLimits& limits = {});

}  // namespace tables
