/*
 * Turns CSV text into rows in one pass over the bytes, steered by two flags: inside quotes, and
 * just past a closing quote. The separator is settled from the header line before the pass, since
 * cell boundaries depend on it. Cells and rows are charged to a TableBudget as they are made, so
 * an oversized table stops the loop early. Row widths are compared only once the whole text is
 * read.
 */
#include "tables/Csv.h"

namespace tables {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

char DetectSeparator(std::string_view text) {
  int commas = 0;
  int semicolons = 0;
  int tabs = 0;
  bool quoted = false;
  for (const char c : text) {
    // A doubled quote flips the flag twice, so an escaped quote leaves the state unchanged.
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (c == '\n' || c == '\r') break;
    if (c == ',') ++commas;
    if (c == ';') ++semicolons;
    if (c == '\t') ++tabs;
  }
  if (tabs > 0 && tabs >= semicolons && tabs >= commas) return '\t';
  return semicolons > commas ? ';' : ',';
}

std::string Where(int line) { return "строка " + std::to_string(line) + ": "; }

// A row of empty (or blank-only) cells: a spreadsheet's empty row, whatever its width.
bool IsBlank(const CsvRow& row) {
  for (const std::string& cell : row.cells) {
    if (cell.find_first_not_of(' ') != std::string::npos) return false;
  }
  return true;
}

}  // namespace

CsvTable ParseCsv(std::string_view text, const TableLimits& limits) {
  CsvTable table;
  TableBudget budget(limits);
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  table.separator = DetectSeparator(text);

  int line = 1;
  CsvRow row{line, {std::string()}};
  bool quoted = false;
  bool after_closing_quote = false;
  auto finish_row = [&] {
    if (!IsBlank(row)) {
      if (!budget.CheckRow(table.rows.size() + 1)) return false;
      table.rows.push_back(std::move(row));
    }
    // The caller has already advanced line, so the new row records the line it starts on, even
    // after a record with line breaks inside quotes.
    row = CsvRow{line, {std::string()}};
    // This charges the next row's first cell. The very first cell was never charged, so the call
    // after the loop evens the count out.
    return budget.AddCells(1);
  };

  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"') {
        if (i + 1 < text.size() && text[i + 1] == '"') {
          row.cells.back() += '"';
          ++i;
        } else {
          quoted = false;
          after_closing_quote = true;
        }
      } else {
        if (c == '\n') ++line;
        row.cells.back() += c;
      }
      continue;
    }
    if (c == table.separator) {
      if (!budget.AddCells(1)) break;
      row.cells.emplace_back();
      after_closing_quote = false;
    } else if (c == '\n' || c == '\r') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      ++line;
      if (!finish_row()) break;
      after_closing_quote = false;
    } else if (c == '"') {
      if (!row.cells.back().empty() || after_closing_quote) {
        table.error = Where(line) + "кавычка внутри ячейки без кавычек";
        return table;
      }
      quoted = true;
    } else {
      // A blank counts as text too: a space between a closing quote and the separator is an error.
      if (after_closing_quote) {
        table.error = Where(line) + "текст после закрывающей кавычки";
        return table;
      }
      row.cells.back() += c;
    }
  }
  // Only a passed bound breaks out of the loop. The other errors keep the rows read so far, so
  // callers must test error, not rows.
  if (budget.exceeded()) {
    table.rows.clear();
    table.error = budget.error();
    return table;
  }
  if (quoted) {
    // Names the line where the unfinished record starts, because line has moved on with the breaks
    // swallowed by the open quote.
    table.error = Where(row.line) + "кавычка не закрыта до конца файла";
    return table;
  }
  // Closes a last row that has no line end; after a final line end this row is blank and is not
  // stored.
  if (!finish_row() && budget.exceeded()) {
    table.rows.clear();
    table.error = budget.error();
    return table;
  }

  if (table.rows.empty()) {
    table.error = "таблица пуста";
    return table;
  }
  const std::size_t width = table.rows.front().cells.size();
  for (const CsvRow& record : table.rows) {
    if (record.cells.size() != width) {
      table.error = Where(record.line) + "ячеек " + std::to_string(record.cells.size()) +
                    ", а в заголовке " + std::to_string(width);
      return table;
    }
  }
  return table;
}

}  // namespace tables
