#pragma once

// The first sheet of a spreadsheet package: Office Open XML (.xlsx) or OpenDocument (.ods),
// or of a flat OpenDocument spreadsheet (.fods).

#include <string>
#include <vector>

#include "tables/Csv.h"
#include "tables/Limits.h"

namespace tables {

struct SheetRead {
  std::string format;        // «.xlsx (Excel), лист «Лист1»»
  std::vector<CsvRow> rows;  // line is the sheet's row number; rows of empty cells left out
  std::string error;         // the package is not a spreadsheet, or is damaged: why
};

// Reads the cells of the first sheet as text, the way the sheet shows them: shared and inline
// strings of .xlsx, numbers without a trailing ".0", an .ods cell's displayed paragraphs.
// Every row has as many cells as the widest row. A part, or the cells and their text once
// shared strings and repeats are expanded, over the limits is refused with the reason.
SheetRead ReadSpreadsheet(std::string bytes, const TableLimits& limits = {});

// The first sheet of a flat OpenDocument spreadsheet (.fods: the whole document one XML text),
// read as ReadSpreadsheet reads an .ods.
SheetRead ReadFlatOpenDocument(const std::string& text, const TableLimits& limits = {});

}  // namespace tables
