#pragma once

// Bounds that keep a small hostile table (rows repeated a million times, one long shared
// string in every cell, an endless input) from taking the machine's memory. A department's
// table is a few hundred rows of a dozen columns; each bound is far above that. Each has its
// own message: «таблица слишком велика: …» naming the bound and its value.

#include <cstddef>
#include <string>

namespace tables {

struct TableLimits {
  // Bytes of the table as read: the file, or standard input.
  std::size_t max_bytes = std::size_t{32} << 20;
  // Bytes of one XML part of a spreadsheet once inflated (the sheet, its shared strings): what
  // the XML reader holds in memory grows with it.
  std::size_t max_part_bytes = std::size_t{16} << 20;
  // Rows that hold text; for a sheet, the row number of the last one.
  std::size_t max_rows = 100000;
  // Columns that hold text in a row.
  std::size_t max_columns = 256;
  // Cells of the whole table, repeated ones counted each time.
  std::size_t max_cells = 1000000;
  // Text of all cells together, shared strings and repeats counted at every use.
  std::size_t max_text_bytes = std::size_t{32} << 20;
};

// «таблица слишком велика: » and what is over its bound.
std::string TooLarge(const std::string& what);
// A size as the messages give it: «32 МиБ» for whole mebibytes, else bytes.
std::string SizeText(std::size_t bytes);

// Counts the cells and the text a reading makes, and says which bound was passed first.
class TableBudget {
 public:
  explicit TableBudget(const TableLimits& limits) : limits_(limits) {}

  // Adds count cells; false (and the reason kept) once over the bound.
  bool AddCells(std::size_t count);
  // Adds bytes of cell text; false (and the reason kept) once over the bound.
  bool AddText(std::size_t bytes);
  // The row (its number, 1 for the first) holds text: false once past the bound.
  bool CheckRow(std::size_t number);
  // A cell of that column (0 for the first) holds text: false once past the bound.
  bool CheckColumn(std::size_t column);

  bool exceeded() const { return !error_.empty(); }
  // The message for the first bound passed, empty while none was.
  const std::string& error() const { return error_; }
  const TableLimits& limits() const { return limits_; }

 private:
  bool Fail(const std::string& what);

  TableLimits limits_;
  std::size_t cells_ = 0;
  std::size_t text_bytes_ = 0;
  std::string error_;
};

}  // namespace tables
