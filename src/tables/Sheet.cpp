#include "tables/Sheet.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string_view>

#include <pugixml.hpp>

#include "engine/core/Limits.h"
#include "engine/zip/ZipArchive.h"
#include "io/FileSystem.h"
#include "text/Utf8.h"

namespace tables {
namespace {

// Elements nested in a cell's text (spans in spans): deeper is no spreadsheet's doing.
constexpr int kMaxTextDepth = 64;

constexpr std::string_view kOdsMimeType = "application/vnd.oasis.opendocument.spreadsheet";

class Package {
 public:
  static std::optional<Package> Open(std::string bytes, const TableLimits& limits,
                                     std::string& error) {
    Package package(limits);
    engine::Limits zip_limits;
    zip_limits.max_part_size = limits.max_part_bytes;
    auto opened = engine::ZipArchive::OpenMemory(*package.fs_, zip_limits, std::move(bytes), "");
    if (!opened) {
      error = "архив zip повреждён: " + opened.error().description;
      return std::nullopt;
    }
    package.zip_ = std::move(*opened);
    return package;
  }
  bool Has(std::string_view name) const { return zip_->Find(name) != nullptr; }
  // The entry's bytes, or nullopt when it is missing or cannot be inflated; a part larger
  // than the limit once inflated is refused before it is, with the reason in error.
  std::optional<std::string> Read(std::string_view name, std::string* error = nullptr) const {
    const engine::ZipEntry* entry = zip_->Find(name);
    if (entry == nullptr) return std::nullopt;
    if (entry->size > limits_.max_part_bytes) {
      if (error != nullptr) {
        *error = TooLarge("часть «" + std::string(name) + "» больше " +
                          SizeText(limits_.max_part_bytes) + " после распаковки");
      }
      return std::nullopt;
    }
    auto bytes = zip_->Read(*entry, engine::SizeLimitKind::kPart);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
  }

 private:
  explicit Package(const TableLimits& limits)
      : fs_(std::make_unique<engine::PosixFileSystem>()), limits_(limits) {}
  std::unique_ptr<engine::FileSystem> fs_;
  std::unique_ptr<engine::ZipArchive> zip_;
  TableLimits limits_;
};

// Drops the namespace prefix, which a file may choose freely: "table:table-row" gives "table-row".
std::string_view LocalName(const char* name) {
  const std::string_view full(name);
  const auto colon = full.find(':');
  return colon == std::string_view::npos ? full : full.substr(colon + 1);
}

// The first matching child, or an empty node. pugixml lets an empty node be queried like any
// other, so calls can be nested and only the last result tested.
pugi::xml_node Child(pugi::xml_node node, std::string_view local_name) {
  for (pugi::xml_node child : node.children()) {
    if (LocalName(child.name()) == local_name) return child;
  }
  return {};
}

pugi::xml_attribute Attribute(pugi::xml_node node, std::string_view local_name) {
  for (pugi::xml_attribute attribute : node.attributes()) {
    if (LocalName(attribute.name()) == local_name) return attribute;
  }
  return {};
}

// A missing entry and broken XML both give false. parse_ws_pcdata keeps text made of blanks only,
// which the default parsing would drop from cells.
bool Parse(pugi::xml_document& document, const std::optional<std::string>& bytes) {
  return bytes && document.load_buffer(bytes->data(), bytes->size(),
                                       pugi::parse_default | pugi::parse_ws_pcdata);
}

// A number as a spreadsheet shows it in a General cell: 7, not 7.0; 0.1, not 0.1000000001.
std::string NumberText(std::string_view stored) {
  double value = 0;
  const auto [end, problem] = std::from_chars(stored.data(), stored.data() + stored.size(), value);
  // Text that is not a number from end to end, the empty string included, is returned as it is.
  if (problem != std::errc() || end != stored.data() + stored.size()) return std::string(stored);
  char text[32];
  // Fifteen significant digits hide the noise of binary fractions: a stored 0.10000000000000001
  // becomes 0.1.
  std::snprintf(text, sizeof text, "%.15g", value);
  return text;
}

// Column number (0 for A) of a cell reference such as "AB12"; nullopt when it has none.
std::optional<std::size_t> ColumnOf(std::string_view reference) {
  std::size_t column = 0;
  std::size_t letters = 0;
  for (const char c : reference) {
    if (c < 'A' || c > 'Z') break;
    // Base 26 with digits from 1 to 26: "AB12" gives 1 * 26 + 2 = 28, and taking off 1 below makes
    // it column 27.
    column = column * 26 + static_cast<std::size_t>(c - 'A' + 1);
    ++letters;
  }
  if (letters == 0 || letters > 3) return std::nullopt;
  return column - 1;
}

// Text of an .xlsx string item: <t> directly, or the <t> of every rich-text run (phonetic
// runs left out).
std::string StringItemText(pugi::xml_node item) {
  if (pugi::xml_node t = Child(item, "t")) return t.text().get();
  std::string text;
  for (pugi::xml_node run : item.children()) {
    // Phonetic text sits in elements of another name, so taking only "r" leaves it out.
    if (LocalName(run.name()) == "r") text += Child(run, "t").text().get();
  }
  return text;
}

// Only spaces count as blank here, so a cell holding a tab or a line break keeps its row.
bool IsEmpty(const CsvRow& row) {
  for (const std::string& cell : row.cells) {
    if (cell.find_first_not_of(' ') != std::string::npos) return false;
  }
  return true;
}

// Puts the text in the row's column; an empty cell past the last column allowed is dropped
// (sheets repeat empty cells to their end), text there is over the limit (false).
bool SetCell(CsvRow& row, std::size_t column, std::string text, TableBudget& budget) {
  if (text.empty() && column >= budget.limits().max_columns) return true;
  if (!text.empty() && !budget.CheckColumn(column)) return false;
  if (row.cells.size() <= column) {
    if (!budget.AddCells(column + 1 - row.cells.size())) return false;
    row.cells.resize(column + 1);
  }
  if (!budget.AddText(text.size())) return false;
  row.cells[column] = std::move(text);
  return true;
}

// A sheet row with text, numbered number, is within the limit on rows.
bool CheckRowOfSheet(const CsvRow& row, std::size_t number, TableBudget& budget) {
  return IsEmpty(row) || budget.CheckRow(number);
}

// The target of relationship id in a .rels part, as an entry name below folder.
std::string RelationshipTarget(const Package& package, const std::string& rels, std::string_view id,
                               std::string_view folder) {
  pugi::xml_document document;
  if (!Parse(document, package.Read(rels))) return {};
  for (pugi::xml_node relationship : Child(document, "Relationships").children()) {
    if (std::string_view(relationship.attribute("Id").value()) != id) continue;
    std::string target = relationship.attribute("Target").value();
    // A leading slash means a path from the package root. Otherwise the target is relative:
    // "worksheets/sheet1.xml" with folder "xl/" becomes "xl/worksheets/sheet1.xml".
    if (target.starts_with('/')) return target.substr(1);
    return std::string(folder) + target;
  }
  return {};
}

// A part's XML read, or the reason it could not be: too large, missing or damaged.
bool ReadPart(const Package& package, const std::string& name, pugi::xml_document& document,
              std::string& error, const std::string& damaged) {
  std::string too_large;
  const std::optional<std::string> bytes = package.Read(name, &too_large);
  if (Parse(document, bytes)) return true;
  error = too_large.empty() ? damaged : too_large;
  return false;
}

SheetRead ReadXlsx(const Package& package, const TableLimits& limits) {
  SheetRead read;
  pugi::xml_document workbook;
  if (!ReadPart(package, "xl/workbook.xml", workbook, read.error,
                "таблица .xlsx повреждена: не читается xl/workbook.xml")) {
    return read;
  }
  const pugi::xml_node first = Child(Child(Child(workbook, "workbook"), "sheets"), "sheet");
  const std::string sheet_path = RelationshipTarget(package, "xl/_rels/workbook.xml.rels",
                                                    Attribute(first, "id").value(), "xl/");
  pugi::xml_document sheet;
  if (!first) {
    read.error = "таблица .xlsx повреждена: не читается первый лист";
    return read;
  }
  if (!ReadPart(package, sheet_path, sheet, read.error,
                "таблица .xlsx повреждена: не читается первый лист")) {
    return read;
  }
  read.format = std::string(".xlsx, лист «") + first.attribute("name").value() + "»";

  std::vector<std::string> shared;
  pugi::xml_document strings;
  if (package.Has("xl/sharedStrings.xml")) {
    std::string error;
    if (!ReadPart(package, "xl/sharedStrings.xml", strings, error, {}) && !error.empty()) {
      read.error = std::move(error);
      return read;
    }
    for (pugi::xml_node item : Child(strings, "sst").children()) {
      if (LocalName(item.name()) == "si") shared.push_back(StringItemText(item));
    }
  }

  TableBudget budget(limits);
  std::size_t next_row = 1;
  const pugi::xml_node data = Child(Child(sheet, "worksheet"), "sheetData");
  for (pugi::xml_node row_node : data.children()) {
    if (LocalName(row_node.name()) != "row") continue;
    const std::size_t number = row_node.attribute("r").as_ullong(next_row);
    next_row = number + 1;
    CsvRow row{static_cast<int>(std::min<std::size_t>(number, limits.max_rows + 1)), {}};
    std::size_t next_column = 0;
    for (pugi::xml_node cell : row_node.children()) {
      if (LocalName(cell.name()) != "c") continue;
      const std::size_t column = ColumnOf(cell.attribute("r").value()).value_or(next_column);
      next_column = column + 1;
      const std::string_view type = cell.attribute("t").value();
      const std::string value = Child(cell, "v").text().get();
      std::string text;
      if (type == "s") {
        const std::size_t index = Child(cell, "v").text().as_ullong(shared.size());
        text = index < shared.size() ? shared[index] : std::string();
      } else if (type == "inlineStr") {
        text = StringItemText(Child(cell, "is"));
      } else if (type == "str" || type == "e") {
        text = value;
      } else if (type == "b") {
        text = value == "1" ? "ИСТИНА" : "ЛОЖЬ";
      } else {
        text = NumberText(value);
      }
      if (!SetCell(row, column, std::move(text), budget)) break;
    }
    if (budget.exceeded() || !CheckRowOfSheet(row, number, budget)) break;
    if (!IsEmpty(row)) read.rows.push_back(std::move(row));
  }
  if (budget.exceeded()) read = SheetRead{{}, {}, budget.error()};
  return read;
}

// The text an .ods cell shows: its paragraphs joined by line breaks, with the spaces, tabs
// and line breaks the format writes as elements. False once the text is over the limit or
// nests too deep (the reason in budget, or in error).
bool AppendOdsText(pugi::xml_node node, std::string& text, TableBudget& budget, int depth,
                   std::string& error) {
  if (depth > kMaxTextDepth) {
    error = "таблица .ods повреждена: текст ячейки вложен глубже " + std::to_string(kMaxTextDepth) +
            " уровней";
    return false;
  }
  const std::size_t room = budget.limits().max_text_bytes;
  for (pugi::xml_node child : node.children()) {
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
      text += child.value();
    } else {
      const std::string_view name = LocalName(child.name());
      if (name == "s") {
        text.append(std::min<std::size_t>(child.attribute("text:c").as_uint(1), 1000), ' ');
      } else if (name == "tab") {
        text += '\t';
      } else if (name == "line-break") {
        text += '\n';
      } else if (name != "annotation" && name != "note") {
        if (!AppendOdsText(child, text, budget, depth + 1, error)) return false;
      }
    }
    if (text.size() > room) return budget.AddText(text.size());
  }
  return true;
}

std::optional<std::string> OdsCellText(pugi::xml_node cell, TableBudget& budget,
                                       std::string& error) {
  std::string text;
  bool first = true;
  for (pugi::xml_node child : cell.children()) {
    if (LocalName(child.name()) != "p" && LocalName(child.name()) != "h") continue;
    if (!first) text += '\n';
    first = false;
    if (!AppendOdsText(child, text, budget, 0, error)) return std::nullopt;
  }
  return text;
}

// What reading the rows of an .ods sheet keeps track of.
struct OdsRows {
  std::size_t next_row = 1;
  TableBudget budget;
  std::string error;  // damaged, beyond what the budget says
  bool failed() const { return budget.exceeded() || !error.empty(); }
};

// The cells of one table row, each repeated cell set as often as it is repeated.
std::optional<CsvRow> ReadOdsRow(pugi::xml_node node, OdsRows& rows) {
  CsvRow row{static_cast<int>(rows.next_row), {}};
  std::size_t column = 0;
  for (pugi::xml_node cell : node.children()) {
    const std::string_view cell_name = LocalName(cell.name());
    if (cell_name != "table-cell" && cell_name != "covered-table-cell") continue;
    const std::size_t columns =
        std::max<std::size_t>(1, cell.attribute("table:number-columns-repeated").as_ullong(1));
    const std::optional<std::string> text = OdsCellText(cell, rows.budget, rows.error);
    if (!text) return std::nullopt;
    if (text->empty()) {
      column += std::min(columns, rows.budget.limits().max_columns + 1);
      continue;
    }
    for (std::size_t i = 0; i < columns; ++i) {
      if (!SetCell(row, column, *text, rows.budget)) return std::nullopt;
      ++column;
    }
  }
  return row;
}

void ReadOdsRows(pugi::xml_node parent, OdsRows& rows, SheetRead& read, int depth) {
  if (depth > kMaxTextDepth) {
    rows.error = "таблица .ods повреждена: группы строк вложены глубже " +
                 std::to_string(kMaxTextDepth) + " уровней";
    return;
  }
  for (pugi::xml_node node : parent.children()) {
    const std::string_view name = LocalName(node.name());
    if (name == "table-row-group" || name == "table-header-rows" || name == "table-rows") {
      ReadOdsRows(node, rows, read, depth + 1);
      if (rows.failed()) return;
      continue;
    }
    if (name != "table-row") continue;
    const std::size_t repeat =
        std::max<std::size_t>(1, node.attribute("table:number-rows-repeated").as_ullong(1));
    std::optional<CsvRow> row = ReadOdsRow(node, rows);
    if (!row) return;
    if (!IsEmpty(*row)) {
      std::size_t text_bytes = 0;
      for (const std::string& cell : row->cells) text_bytes += cell.size();
      // The row itself was counted once; each repeat counts again.
      for (std::size_t i = 0; i < repeat; ++i) {
        if (!rows.budget.CheckRow(rows.next_row + i)) return;
        if (i > 0 &&
            (!rows.budget.AddCells(row->cells.size()) || !rows.budget.AddText(text_bytes))) {
          return;
        }
        row->line = static_cast<int>(rows.next_row + i);
        read.rows.push_back(*row);
      }
    }
    rows.next_row += repeat;
  }
}

// The first sheet of an OpenDocument spreadsheet's <office:document-content> (a package's
// content.xml) or <office:document> (a flat .fods).
SheetRead ReadOdsContent(const pugi::xml_document& content, const char* kind,
                         const TableLimits& limits) {
  SheetRead read;
  pugi::xml_node root = Child(content, "document-content");
  if (!root) root = Child(content, "document");
  const pugi::xml_node spreadsheet = Child(Child(root, "body"), "spreadsheet");
  const pugi::xml_node table = Child(spreadsheet, "table");
  if (!table) {
    read.error = Child(root, "body") && !spreadsheet
                     ? std::string("это документ OpenDocument, но не таблица")
                     : std::string("в таблице ") + kind + " нет ни одного листа";
    return read;
  }
  read.format = std::string(kind) + ", лист «" + table.attribute("table:name").value() + "»";
  OdsRows rows{1, TableBudget(limits), {}};
  ReadOdsRows(table, rows, read, 0);
  if (rows.budget.exceeded()) return SheetRead{{}, {}, rows.budget.error()};
  if (!rows.error.empty()) return SheetRead{{}, {}, rows.error};
  return read;
}

SheetRead ReadOds(const Package& package, const TableLimits& limits) {
  SheetRead read;
  pugi::xml_document content;
  if (!ReadPart(package, "content.xml", content, read.error,
                "таблица .ods повреждена: не читается content.xml")) {
    return read;
  }
  return ReadOdsContent(content, ".ods", limits);
}

// Pads every row to the widest one, with trailing empty cells dropped first; false when the
// padded table would have more cells than the limit.
bool EvenOut(std::vector<CsvRow>& rows, const TableLimits& limits) {
  std::size_t width = 0;
  for (CsvRow& row : rows) {
    while (!row.cells.empty() && row.cells.back().empty()) row.cells.pop_back();
    width = std::max(width, row.cells.size());
  }
  if (width != 0 && rows.size() > limits.max_cells / width) return false;
  for (CsvRow& row : rows) row.cells.resize(width);
  return true;
}

// Checks what a sheet gave: valid UTF-8 in every cell, as many cells in every row.
void Finish(SheetRead& read, const TableLimits& limits) {
  if (!read.error.empty()) return;
  for (const CsvRow& row : read.rows) {
    for (const std::string& cell : row.cells) {
      if (!text::IsValidUtf8(cell)) {
        read = SheetRead{
            {},
            {},
            "таблица повреждена: в строке " + std::to_string(row.line) + " текст не в UTF-8"};
        return;
      }
    }
  }
  if (!EvenOut(read.rows, limits)) {
    read = SheetRead{{}, {}, TooLarge("ячеек больше " + std::to_string(limits.max_cells))};
    return;
  }
  if (read.rows.empty()) read.error = "таблица пуста";
}

}  // namespace

SheetRead ReadSpreadsheet(std::string bytes, const TableLimits& limits) {
  std::string error;
  std::optional<Package> package = Package::Open(std::move(bytes), limits, error);
  SheetRead read;
  if (!package) {
    read.error = std::move(error);
  } else if (package->Has("xl/workbook.xml")) {
    read = ReadXlsx(*package, limits);
  } else if (package->Read("mimetype").value_or("").starts_with(kOdsMimeType)) {
    read = ReadOds(*package, limits);
  } else if (package->Has("word/document.xml")) {
    read.error = "это документ Word, а не таблица";
  } else {
    read.error = "архив zip, но не таблица .xlsx или .ods";
  }
  Finish(read, limits);
  return read;
}

SheetRead ReadFlatOpenDocument(const std::string& text, const TableLimits& limits) {
  if (text.size() > limits.max_part_bytes) {
    return SheetRead{{}, {}, TooLarge("XML больше " + SizeText(limits.max_part_bytes))};
  }
  pugi::xml_document content;
  if (!content.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_ws_pcdata)) {
    return SheetRead{{}, {}, "таблица .fods повреждена: XML не читается"};
  }
  SheetRead read = ReadOdsContent(content, ".fods", limits);
  Finish(read, limits);
  return read;
}

}  // namespace tables
