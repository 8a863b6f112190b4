#include "tables/Table.h"

#include "tables/Encoding.h"
#include "tables/Sheet.h"
#include "text/Ascii.h"

namespace tables {
namespace {

constexpr std::string_view kZipMagic = "PK\x03\x04";
constexpr std::string_view kCompoundFileMagic = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";

std::string SeparatorName(char separator) {
  if (separator == '\t') return "табуляция";
  return std::string("«") + separator + "»";
}

// The text's start, lower-cased as ASCII, with a byte-order mark and blanks skipped: enough
// to see markup.
std::string LowerStart(std::string_view text, std::size_t length) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return text::ToAsciiLower(text.substr(first, length));
}

// What markup the text is, when it is not a table we read as text.
enum class Markup { kNone, kHtml, kExcelXml, kOpenDocument, kOtherXml };

Markup MarkupOf(std::string_view text) {
  const std::string start = LowerStart(text, 4096);
  if (!start.starts_with('<')) return Markup::kNone;
  if (start.find("<office:document") != std::string::npos) return Markup::kOpenDocument;
  if (start.find("urn:schemas-microsoft-com:office:spreadsheet") != std::string::npos &&
      start.find("<html") == std::string::npos) {
    return Markup::kExcelXml;
  }
  for (const char* tag : {"<html", "<!doctype html", "<table", "<head", "<body", "<meta"}) {
    if (start.find(tag) != std::string::npos) return Markup::kHtml;
  }
  if (start.starts_with("<?xml")) return Markup::kOtherXml;
  return Markup::kNone;
}

Table FromSheet(SheetRead sheet) {
  Table table;
  table.format = std::move(sheet.format);
  table.rows = std::move(sheet.rows);
  table.error = std::move(sheet.error);
  return table;
}

// The table of a text that is markup, or nothing when it is not.
std::optional<Table> ReadMarkup(const std::string& text, const TableLimits& limits) {
  Table table;
  switch (MarkupOf(text)) {
    case Markup::kNone:
      return std::nullopt;
    case Markup::kOpenDocument:
      return FromSheet(ReadFlatOpenDocument(text, limits));
    case Markup::kHtml:
      table.error = "похоже на HTML, сохраните таблицу как CSV или xlsx";
      return table;
    case Markup::kExcelXml:
      table.error = "таблица XML Excel 2003, сохраните таблицу как CSV или xlsx";
      return table;
    case Markup::kOtherXml:
      table.error = "это XML, а не таблица: сохраните таблицу как CSV, xlsx или ods";
      return table;
  }
  return std::nullopt;
}

}  // namespace

Table ReadTable(std::string bytes, const ReadOptions& options) {
  Table table;
  if (bytes.size() > options.limits.max_bytes) {
    table.error = TooLarge("больше " + SizeText(options.limits.max_bytes));
    return table;
  }
  if (std::string_view(bytes).starts_with(kZipMagic)) {
    return FromSheet(ReadSpreadsheet(std::move(bytes), options.limits));
  }
  if (std::string_view(bytes).starts_with(kCompoundFileMagic)) {
    table.error = "таблица в старом формате Excel (.xls): сохраните её как .xlsx или CSV";
    return table;
  }
  // Markup that the spreadsheet saved as .xls (a web page, Excel's XML) is seen before the
  // encoding is: its bytes may be in any of them.
  if (std::optional<Table> markup = ReadMarkup(bytes, options.limits)) return std::move(*markup);
  DecodedText decoded = DecodeTableText(bytes, options.column_names);
  if (!decoded.error.empty()) {
    table.error = std::move(decoded.error);
    return table;
  }
  if (decoded.encoding.starts_with("UTF-16")) {
    if (std::optional<Table> markup = ReadMarkup(decoded.text, options.limits)) {
      return std::move(*markup);
    }
  }
  CsvTable csv = ParseCsv(decoded.text, options.limits);
  table.format = "CSV, " + decoded.encoding + ", разделитель " + SeparatorName(csv.separator);
  table.rows = std::move(csv.rows);
  table.error = std::move(csv.error);
  return table;
}

}  // namespace tables
