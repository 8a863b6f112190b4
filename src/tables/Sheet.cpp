/*
 * Reads the first sheet of an .xlsx or .ods file into the same rows that the CSV parser produces.
 * ReadSpreadsheet opens the bytes as a zip Package, tells the format by the entries inside and
 * hands over to ReadXlsx or ReadOds, which report failure through a non-empty error. Both drop
 * empty rows but keep each row's number in the sheet as its line, so that messages can point to
 * it. The rows then share one ending: a UTF-8 check, followed by padding to a common width.
 */
#include "tables/Sheet.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string_view>

#include <pugixml.hpp>

#include "engine/core/Limits.h"
#include "engine/core/UnicodeText.h"
#include "engine/io/FileSystem.h"
#include "engine/zip/ZipArchive.h"

namespace tables {
namespace {

// Rows and columns a sheet may spread its cells over: a department's table is a few hundred
// rows wide of a dozen columns; repeated empty rows and cells (to the sheet's end) are common.
constexpr std::size_t kMaxRows = 100000;
// Cells past this column are dropped without an error, and reading simply ends at the row limit.
constexpr std::size_t kMaxColumns = 256;

constexpr std::string_view kOdsMimeType = "application/vnd.oasis.opendocument.spreadsheet";

// Owns the opened archive together with the file system it was opened with. The file system lives
// on the heap, so its address survives the move out of Open, and it is declared first so that it
// is destroyed after the archive.
class Package {
 public:
  static std::optional<Package> Open(std::string bytes, std::string& error) {
    Package package;
    auto opened =
        engine::ZipArchive::OpenMemory(*package.fs_, engine::Limits{}, std::move(bytes), "");
    if (!opened) {
      error = "архив zip повреждён: " + opened.error().description;
      return std::nullopt;
    }
    package.zip_ = std::move(*opened);
    return package;
  }
  bool Has(std::string_view name) const { return zip_->Find(name) != nullptr; }
  // The entry's bytes, or nullopt when it is missing or cannot be inflated.
  std::optional<std::string> Read(std::string_view name) const {
    const engine::ZipEntry* entry = zip_->Find(name);
    if (entry == nullptr) return std::nullopt;
    auto bytes = zip_->Read(*entry, engine::SizeLimitKind::kPart);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
  }

 private:
  Package() : fs_(std::make_unique<engine::PosixFileSystem>()) {}
  std::unique_ptr<engine::FileSystem> fs_;
  std::unique_ptr<engine::ZipArchive> zip_;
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

void SetCell(CsvRow& row, std::size_t column, std::string text) {
  if (column >= kMaxColumns) return;
  // Columns skipped by the file become empty cells: setting column 3 of an empty row makes four
  // cells.
  if (row.cells.size() <= column) row.cells.resize(column + 1);
  row.cells[column] = std::move(text);
}

// Only spaces count as blank here, so a cell holding a tab or a line break keeps its row.
bool IsEmpty(const CsvRow& row) {
  for (const std::string& cell : row.cells) {
    if (cell.find_first_not_of(' ') != std::string::npos) return false;
  }
  return true;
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

SheetRead ReadXlsx(const Package& package) {
  SheetRead read;
  pugi::xml_document workbook;
  if (!Parse(workbook, package.Read("xl/workbook.xml"))) {
    read.error = "таблица .xlsx повреждена: не читается xl/workbook.xml";
    return read;
  }
  // The first sheet is the first one the workbook lists; its file is found through the
  // relationship id, as the entry's name need not follow that order.
  const pugi::xml_node first = Child(Child(Child(workbook, "workbook"), "sheets"), "sheet");
  const std::string sheet_path = RelationshipTarget(package, "xl/_rels/workbook.xml.rels",
                                                    Attribute(first, "id").value(), "xl/");
  pugi::xml_document sheet;
  if (!first || !Parse(sheet, package.Read(sheet_path))) {
    read.error = "таблица .xlsx повреждена: не читается первый лист";
    return read;
  }
  read.format = std::string(".xlsx, лист «") + first.attribute("name").value() + "»";

  std::vector<std::string> shared;
  pugi::xml_document strings;
  // This part is optional: without it the list stays empty and the sheet is still read. Cells
  // refer to the strings by position, so every "si" must be added, even one with no text.
  if (Parse(strings, package.Read("xl/sharedStrings.xml"))) {
    for (pugi::xml_node item : Child(strings, "sst").children()) {
      if (LocalName(item.name()) == "si") shared.push_back(StringItemText(item));
    }
  }

  std::size_t next_row = 1;
  const pugi::xml_node data = Child(Child(sheet, "worksheet"), "sheetData");
  for (pugi::xml_node row_node : data.children()) {
    if (LocalName(row_node.name()) != "row") continue;
    // The row number is optional and defaults to the one after the previous row.
    const std::size_t number = row_node.attribute("r").as_ullong(next_row);
    next_row = number + 1;
    // Tested before the number is narrowed to int below.
    if (number > kMaxRows) break;
    CsvRow row{static_cast<int>(number), {}};
    std::size_t next_column = 0;
    for (pugi::xml_node cell : row_node.children()) {
      if (LocalName(cell.name()) != "c") continue;
      // A cell without a usable reference goes right after the previous cell.
      const std::size_t column = ColumnOf(cell.attribute("r").value()).value_or(next_column);
      next_column = column + 1;
      const std::string_view type = cell.attribute("t").value();
      const std::string value = Child(cell, "v").text().get();
      std::string text;
      if (type == "s") {
        // The default is one past the last string, so a cell with no value, like one with an index
        // out of range, comes out empty.
        const std::size_t index = Child(cell, "v").text().as_ullong(shared.size());
        text = index < shared.size() ? shared[index] : std::string();
      } else if (type == "inlineStr") {
        text = StringItemText(Child(cell, "is"));
      } else if (type == "str" || type == "e") {
        text = value;
      } else if (type == "b") {
        text = value == "1" ? "ИСТИНА" : "ЛОЖЬ";
      } else {
        // Numbers and cells with no type end up here. Styles are not read, so a date stored as a
        // serial number stays that number.
        text = NumberText(value);
      }
      SetCell(row, column, std::move(text));
    }
    if (!IsEmpty(row)) read.rows.push_back(std::move(row));
  }
  return read;
}

// The text an .ods cell shows: its paragraphs joined by line breaks, with the spaces, tabs
// and line breaks the format writes as elements.
void AppendOdsText(pugi::xml_node node, std::string& text) {
  for (pugi::xml_node child : node.children()) {
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
      text += child.value();
      continue;
    }
    const std::string_view name = LocalName(child.name());
    if (name == "s") {
      // One element stands for a run of spaces, a single one when the count is absent. The cap
      // keeps a huge count from filling memory.
      text.append(std::min<std::size_t>(child.attribute("text:c").as_uint(1), 1000), ' ');
    } else if (name == "tab") {
      text += '\t';
    } else if (name == "line-break") {
      // Comments and footnotes are left out; any other element, such as a formatted span, is
      // searched for text at any depth.
      text += '\n';
    } else if (name != "annotation" && name != "note") {
      AppendOdsText(child, text);
    }
  }
}

std::string OdsCellText(pugi::xml_node cell) {
  std::string text;
  bool first = true;
  for (pugi::xml_node child : cell.children()) {
    // A cell's annotation is also its child, and this test keeps its paragraphs out of the text.
    if (LocalName(child.name()) != "p" && LocalName(child.name()) != "h") continue;
    if (!first) text += '\n';
    first = false;
    AppendOdsText(child, text);
  }
  return text;
}

// next_row is shared with the nested calls, so rows inside groups continue the numbering of the
// sheet.
void ReadOdsRows(pugi::xml_node parent, std::size_t& next_row, SheetRead& read) {
  for (pugi::xml_node node : parent.children()) {
    const std::string_view name = LocalName(node.name());
    if (name == "table-row-group" || name == "table-header-rows" || name == "table-rows") {
      ReadOdsRows(node, next_row, read);
      continue;
    }
    if (name != "table-row") continue;
    // A count of 0 is taken as 1, so every row element advances the numbering.
    const std::size_t repeat =
        std::max<std::size_t>(1, node.attribute("table:number-rows-repeated").as_ullong(1));
    CsvRow row{static_cast<int>(next_row), {}};
    std::size_t column = 0;
    for (pugi::xml_node cell : node.children()) {
      const std::string_view cell_name = LocalName(cell.name());
      // A cell covered by a merged one still takes up its column; skipping it would shift the
      // cells after it to the left.
      if (cell_name != "table-cell" && cell_name != "covered-table-cell") continue;
      const std::size_t columns =
          std::max<std::size_t>(1, cell.attribute("table:number-columns-repeated").as_ullong(1));
      const std::string text = OdsCellText(cell);
      for (std::size_t i = 0; i < columns && column < kMaxColumns; ++i) {
        // Empty cells only advance the column, so a long run of them at the end does not lengthen
        // the row.
        if (!text.empty()) SetCell(row, column, text);
        ++column;
      }
    }
    if (!IsEmpty(row)) {
      for (std::size_t i = 0; i < repeat && next_row + i <= kMaxRows; ++i) {
        row.line = static_cast<int>(next_row + i);
        read.rows.push_back(row);
      }
    }
    // Empty rows are not stored but still counted, which keeps later line numbers true to the
    // sheet.
    next_row += repeat;
    if (next_row > kMaxRows) return;
  }
}

SheetRead ReadOds(const Package& package) {
  SheetRead read;
  pugi::xml_document content;
  if (!Parse(content, package.Read("content.xml"))) {
    read.error = "таблица .ods повреждена: не читается content.xml";
    return read;
  }
  const pugi::xml_node spreadsheet =
      Child(Child(Child(content, "document-content"), "body"), "spreadsheet");
  const pugi::xml_node table = Child(spreadsheet, "table");
  if (!table) {
    read.error = "в таблице .ods нет ни одного листа";
    return read;
  }
  read.format = std::string(".ods, лист «") + table.attribute("table:name").value() + "»";
  std::size_t next_row = 1;
  ReadOdsRows(table, next_row, read);
  return read;
}

// Pads every row to the widest one, with trailing empty cells dropped first.
void EvenOut(std::vector<CsvRow>& rows) {
  std::size_t width = 0;
  for (CsvRow& row : rows) {
    while (!row.cells.empty() && row.cells.back().empty()) row.cells.pop_back();
    width = std::max(width, row.cells.size());
  }
  // A second loop, because the width is known only once every row has been trimmed.
  for (CsvRow& row : rows) row.cells.resize(width);
}

}  // namespace

SheetRead ReadSpreadsheet(std::string bytes) {
  std::string error;
  std::optional<Package> package = Package::Open(std::move(bytes), error);
  SheetRead read;
  if (!package) {
    read.error = std::move(error);
  } else if (package->Has("xl/workbook.xml")) {
    read = ReadXlsx(*package);
  } else if (package->Read("mimetype").value_or("").starts_with(kOdsMimeType)) {
    read = ReadOds(*package);
  } else if (package->Has("word/document.xml")) {
    read.error = "это документ Word, а не таблица";
  } else {
    read.error = "архив zip, но не таблица .xlsx или .ods";
  }
  if (!read.error.empty()) return read;
  for (const CsvRow& row : read.rows) {
    for (const std::string& cell : row.cells) {
      // pugixml does not validate UTF-8, so malformed bytes can reach the cells; one bad cell
      // rejects the whole table.
      if (!engine::IsValidUtf8(cell)) {
        return SheetRead{
            {},
            {},
            "таблица повреждена: в строке " + std::to_string(row.line) + " текст не в UTF-8"};
      }
    }
  }
  EvenOut(read.rows);
  if (read.rows.empty()) read.error = "таблица пуста";
  return read;
}

}  // namespace tables
