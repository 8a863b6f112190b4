// Fuzzes the table reader of batch: any bytes, read as CSV in any encoding or as a spreadsheet
// package, give either one error line or rows of valid UTF-8 cells, every row as wide as the
// header for a spreadsheet.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tables/Table.h"
#include "text/Utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const tables::Table table =
      tables::ReadTable(std::string(reinterpret_cast<const char*>(data), size));
  if (!table.error.empty()) {
    if (table.error.find('\n') != std::string::npos) std::abort();
    return 0;
  }
  if (table.rows.empty()) std::abort();  // an empty table is an error, never zero rows
  for (const tables::CsvRow& row : table.rows) {
    if (row.cells.size() != table.rows.front().cells.size()) std::abort();
    for (const std::string& cell : row.cells) {
      if (!text::IsValidUtf8(cell)) std::abort();
    }
  }
  return 0;
}
