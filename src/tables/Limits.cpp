/*
 * Counts what reading a table produces against its bounds and words the messages. The first
 * failure is final: a non-empty error_ doubles as the failed flag, so later checks return false
 * and add nothing.
 */
#include "tables/Limits.h"

namespace tables {

std::string TooLarge(const std::string& what) { return "таблица слишком велика: " + what; }

std::string SizeText(std::size_t bytes) {
  constexpr std::size_t kMebibyte = std::size_t{1} << 20;
  if (bytes % kMebibyte == 0) return std::to_string(bytes / kMebibyte) + " МиБ";
  return std::to_string(bytes) + " байт";
}

bool TableBudget::Fail(const std::string& what) {
  if (error_.empty()) error_ = TooLarge(what);
  return false;
}

bool TableBudget::AddCells(std::size_t count) {
  if (exceeded()) return false;
  // Subtracting avoids the overflow that cells_ + count could have. The difference cannot wrap,
  // because cells_ grows only after this test and so stays within max_cells.
  if (count > limits_.max_cells - cells_) {
    return Fail("ячеек больше " + std::to_string(limits_.max_cells));
  }
  cells_ += count;
  return true;
}

bool TableBudget::AddText(std::size_t bytes) {
  if (exceeded()) return false;
  if (bytes > limits_.max_text_bytes - text_bytes_) {
    return Fail("текста в ячейках больше " + SizeText(limits_.max_text_bytes));
  }
  text_bytes_ += bytes;
  return true;
}

bool TableBudget::CheckRow(std::size_t number) {
  if (exceeded()) return false;
  if (number > limits_.max_rows) {
    return Fail("строк с текстом больше " + std::to_string(limits_.max_rows));
  }
  return true;
}

bool TableBudget::CheckColumn(std::size_t column) {
  if (exceeded()) return false;
  // Columns count from 0 and rows from 1, hence >= here and > in CheckRow: with a bound of 256,
  // column 255 is the last allowed.
  if (column >= limits_.max_columns) {
    return Fail("столбцов с текстом больше " + std::to_string(limits_.max_columns));
  }
  return true;
}

}  // namespace tables
