#pragma once

// The first sheet of a spreadsheet package: Office Open XML (.xlsx) or OpenDocument (.ods).

#include <string>
#include <vector>

#include "tables/Csv.h"

namespace tables {

struct SheetRead {
  std::string format;        // «.xlsx (Excel), лист «Лист1»»
  std::vector<CsvRow> rows;  // line is the sheet's row number; rows of empty cells left out
  std::string error;         // the package is not a spreadsheet, or is damaged: why
};

// Reads the cells of the first sheet as text, the way the sheet shows them: shared and inline
// strings of .xlsx, numbers without a trailing ".0", an .ods cell's displayed paragraphs.
// Every row has as many cells as the widest row.
SheetRead ReadSpreadsheet(std::string bytes);

}  // namespace tables
