/*
 * Builds, as byte strings, the tables that tests feed to the reader: CSV in several encodings,
 * xlsx and ods packages, flat ods, and tables made to be refused. Text starts as UTF-8; the
 * encoders decode it to code points and map each one to the target bytes, throwing when a code
 * page helper has no byte for it. The spreadsheet builders write XML as strings and, except for
 * flat ods, pass the parts to ZipBytes, which goes through a temporary file. HostileTables
 * combines these builders, pairs each table with the exact refusal text expected, and keeps the
 * list for the life of the process.
 */
#include "TableFixtures.h"

#include <unistd.h>

#include <zip.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tables::testing {
namespace {

// Decodes UTF-8 by the lead byte alone. The text must be whole and valid, as neither the lead byte
// nor the continuation bytes are checked. For я, bytes D1 8F, the length is 2, D1 & 0x1F gives
// 0x11, and 0x11 << 6 | 0x0F gives 0x44F.
std::u32string CodePoints(std::string_view text) {
  std::u32string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const int length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    // Drops the length marker from the lead byte: the mask is 0x1F for two bytes, 0x0F for three
    // and 0x07 for four.
    char32_t code = length == 1 ? c : c & (0xFF >> (length + 1));
    for (int k = 1; k < length; ++k) {
      code = code << 6 | (static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]) & 0x3F);
    }
    out += code;
    i += static_cast<std::size_t>(length);
  }
  return out;
}

// Writes the low 16 bits only, so a code point above 0xFFFF has to be split into surrogates before
// it comes here.
void AppendUnit(std::string& out, char32_t unit, bool little_endian) {
  const auto high = static_cast<char>(unit >> 8 & 0xFF);
  const auto low = static_cast<char>(unit & 0xFF);
  out += little_endian ? low : high;
  out += little_endian ? high : low;
}

std::string Utf16(std::string_view text, bool little_endian) {
  std::string out;
  // The byte order mark goes through the same routine as the text, so it comes out as FF FE in
  // little-endian order and FE FF in big-endian order.
  AppendUnit(out, 0xFEFF, little_endian);
  for (const char32_t code : CodePoints(text)) {
    if (code >= 0x10000) {
      // Above 0xFFFF the value less 0x10000 is split into two halves of ten bits. U+1F600 leaves
      // 0xF600, whose halves 0x3D and 0x200 give D83D and DE00.
      AppendUnit(out, 0xD800 + ((code - 0x10000) >> 10), little_endian);
      AppendUnit(out, 0xDC00 + ((code - 0x10000) & 0x3FF), little_endian);
    } else {
      AppendUnit(out, code, little_endian);
    }
  }
  return out;
}

// Maps ASCII, the Russian letters, № and the quotes « and ». Any other character throws, so a
// fixture cannot silently lose one.
std::string Windows1251(std::string_view text) {
  std::string out;
  for (const char32_t code : CodePoints(text)) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code >= 0x410 && code <= 0x44F) {
      // А..я are 64 consecutive code points and 64 consecutive bytes here: я, 0x44F, becomes 0xC0
      // + 0x3F = 0xFF. Ё and ё lie outside that run and have their own branches.
      out += static_cast<char>(0xC0 + (code - 0x410));
    } else if (code == 0x401) {
      out += '\xA8';
    } else if (code == 0x451) {
      out += '\xB8';
    } else if (code == 0x2116) {
      out += '\xB9';
    } else if (code == 0xAB || code == 0xBB) {
      // The codes of « and » are the same as their Windows-1251 bytes, 0xAB and 0xBB.
      out += static_cast<char>(code);
    } else {
      throw std::invalid_argument("no Windows-1251 byte for a character of the fixture");
    }
  }
  return out;
}

// Works character by character on the source, so the ampersand of an entity it has just written is
// not escaped again.
std::string Escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else if (c == '"') {
      out += "&quot;";
    } else {
      out += c;
    }
  }
  return out;
}

// Decides whether the workbook builders write a cell as a number or as text. Only plain digits
// count: an empty string, a sign or a decimal point makes it text.
bool IsNumber(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Turns a column index from 0 into letters. The letters have no zero digit, hence the n - 1 in
// both places: 25 gives Z, and 26 starts with n = 27, gives A, goes on with n = 1 and gives A
// again, so AA.
std::string ColumnName(std::size_t column) {
  std::string name;
  for (std::size_t n = column + 1; n > 0; n = (n - 1) / 26) {
    name.insert(name.begin(), static_cast<char>('A' + (n - 1) % 26));
  }
  return name;
}

// A row without any cells counts as blank too.
bool IsBlankRow(const std::vector<std::string>& row) {
  for (const std::string& cell : row) {
    if (!cell.empty()) return false;
  }
  return true;
}

}  // namespace

// Joins the cells with the separator and ends every row, the last included, with CRLF. With ';' as
// separator the cell a;"b is written as "a;""b".
std::string CsvBytes(const Grid& grid, char separator, Encoding encoding) {
  std::string text;
  for (const std::vector<std::string>& row : grid) {
    for (std::size_t c = 0; c < row.size(); ++c) {
      if (c > 0) text += separator;
      const std::string& cell = row[c];
      // Quotes are added only where a bare cell would be misread: when it holds a quote, a line
      // break or the separator in use.
      if (cell.find_first_of(std::string("\"\r\n") + separator) != std::string::npos) {
        text += '"';
        for (const char ch : cell) text += ch == '"' ? std::string("\"\"") : std::string(1, ch);
        text += '"';
      } else {
        text += cell;
      }
    }
    text += "\r\n";
  }
  // The whole text is converted at the end, separators, quotes and line ends included, so in
  // UTF-16 each of these takes two bytes as well.
  switch (encoding) {
    case Encoding::kUtf8:
      return text;
    case Encoding::kUtf8Bom:
      return "\xEF\xBB\xBF" + text;
    case Encoding::kUtf16LeBom:
      return Utf16(text, true);
    case Encoding::kUtf16BeBom:
      return Utf16(text, false);
    case Encoding::kWindows1251:
      return Windows1251(text);
  }
  return text;
}

// Writes the sheet first, collecting its texts on the way, and then the shared strings part from
// that collection. Numbers stand in the cell itself, while a text cell holds only an index into
// the shared strings.
std::string ExcelXlsxBytes(const Grid& grid) {
  std::vector<std::string> shared;
  std::ostringstream sheet;
  sheet << R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        << "\r\n"
        << R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
        << R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
        << R"(<dimension ref="A1"/><sheetViews><sheetView workbookViewId="0"/></sheetViews>)"
        << R"(<sheetFormatPr defaultRowHeight="15"/><sheetData>)";
  for (std::size_t r = 0; r < grid.size(); ++r) {
    if (IsBlankRow(grid[r])) continue;  // Excel writes no element for an empty row
    // r counts grid rows, skipped ones included, so a blank second row leaves the row numbers 1
    // and 3. A reader has to place rows by this number and not by their order.
    sheet << R"(<row r=")" << r + 1 << R"(" spans="1:)" << grid[r].size() << R"(">)";
    for (std::size_t c = 0; c < grid[r].size(); ++c) {
      const std::string& cell = grid[r][c];
      if (cell.empty()) continue;  // nor for an empty cell
      // The address keeps the place of a cell after skipped ones: index 2 in the second grid row
      // is C2.
      const std::string reference = ColumnName(c) + std::to_string(r + 1);
      if (IsNumber(cell)) {
        sheet << R"(<c r=")" << reference << R"("><v>)" << cell << "</v></c>";
      } else {
        // The index is the size before the push, which is where the text lands next. Swapping the
        // two steps would make every cell point one string too far.
        sheet << R"(<c r=")" << reference << R"(" t="s"><v>)" << shared.size() << "</v></c>";
        shared.push_back(cell);
      }
    }
    sheet << "</row>";
  }
  sheet << R"(</sheetData><pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" )"
        << R"(header="0.3" footer="0.3"/></worksheet>)";

  std::ostringstream strings;
  // Repeated texts are not merged, each text cell has an entry of its own, so count and
  // uniqueCount are equal.
  strings << R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
          << "\r\n"
          << R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count=")"
          << shared.size() << R"(" uniqueCount=")" << shared.size() << R"(">)";
  for (std::size_t i = 0; i < shared.size(); ++i) {
    // Excel keeps leading and trailing blanks with xml:space; a rich-text item holds runs.
    if (i == 1) {
      // The second string is cut after its first byte into a plain run and a bold one, so a reader
      // must join the runs: Name is stored as N and ame.
      strings << "<si><r><t>" << Escaped(shared[i].substr(0, 1))
              << R"(</t></r><r><rPr><b/></rPr><t xml:space="preserve">)"
              << Escaped(shared[i].substr(1)) << "</t></r></si>";
    } else {
      strings << R"(<si><t xml:space="preserve">)" << Escaped(shared[i]) << "</t></si>";
    }
  }
  strings << "</sst>";

  const std::string content_types =
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
      "\r\n"
      R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
      R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
      R"(<Default Extension="xml" ContentType="application/xml"/>)"
      R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)"
      R"(<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)"
      R"(<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>)"
      R"(</Types>)";
  const std::string package_rels =
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
      "\r\n"
      R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
      R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>)"
      R"(</Relationships>)";
  const std::string workbook =
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
      "\r\n"
      R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
      R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
      R"(<bookViews><workbookView xWindow="0" yWindow="0"/></bookViews>)"
      R"(<sheets><sheet name="Лист1" sheetId="1" r:id="rId1"/></sheets></workbook>)";
  // The strings relationship stands before the sheet's. The sheet is the one whose Id, rId1, the
  // workbook names; a reader that took the first entry would open the strings instead.
  const std::string workbook_rels =
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
      "\r\n"
      R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
      R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>)"
      R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)"
      R"(</Relationships>)";
  return ZipBytes({{"[Content_Types].xml", content_types},
                   {"_rels/.rels", package_rels},
                   {"xl/workbook.xml", workbook},
                   {"xl/_rels/workbook.xml.rels", workbook_rels},
                   {"xl/worksheets/sheet1.xml", sheet.str()},
                   {"xl/sharedStrings.xml", strings.str()}});
}

// Unlike the xlsx builder, this one writes blank rows and empty cells too, because its rows and
// cells carry no address and are placed by counting.
std::string CalcOdsBytes(const Grid& grid) {
  std::ostringstream content;
  content
      << R"(<?xml version="1.0" encoding="UTF-8"?>)"
      << "\n"
      << R"(<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" )"
      << R"(xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" )"
      << R"(xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" )"
      << R"(xmlns:calcext="urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0" )"
      << R"(office:version="1.3"><office:body><office:spreadsheet>)"
      << R"(<table:calculation-settings table:automatic-find-labels="false"/>)"
      << R"(<table:table table:name="Лист1" table:style-name="ta1">)"
      << R"(<table:table-column table:style-name="co1" table:number-columns-repeated="7" )"
      << R"(table:default-cell-style-name="Default"/>)";
  for (const std::vector<std::string>& row : grid) {
    content << R"(<table:table-row table:style-name="ro1">)";
    for (const std::string& cell : row) {
      if (cell.empty()) {
        // Leaving this element out would move every later cell of the row one column to the left.
        content << "<table:table-cell/>";
      } else if (IsNumber(cell)) {
        content << R"(<table:table-cell office:value-type="float" office:value=")" << cell
                << R"(" calcext:value-type="float"><text:p>)" << cell
                << "</text:p></table:table-cell>";
      } else {
        // The text is escaped before blanks are replaced, as the inserted text:s markup would
        // otherwise be escaped as well.
        std::string paragraph = Escaped(cell);
        // Calc writes a run of blanks as one blank and <text:s text:c="N"/> for the rest.
        for (std::size_t at = paragraph.find("  "); at != std::string::npos;
             at = paragraph.find("  ", at)) {
          std::size_t end = paragraph.find_first_not_of(' ', at);
          // A run of blanks that reaches the end of the text has no character after it, so it ends
          // where the text ends.
          if (end == std::string::npos) end = paragraph.size();
          // One blank stays a plain character and the element counts the rest: three blanks
          // between a and b become one blank and text:c="2".
          const std::string spaces =
              R"( <text:s text:c=")" + std::to_string(end - at - 1) + R"("/>)";
          paragraph.replace(at, end - at, spaces);
          // The search goes on behind the inserted markup, not inside it.
          at += spaces.size();
        }
        content
            << R"(<table:table-cell office:value-type="string" calcext:value-type="string"><text:p>)"
            << paragraph << "</text:p></table:table-cell>";
      }
    }
    // Fills the row with empty cells; on a grid of seven columns, 7 + 1017 makes 1024.
    content << R"(<table:table-cell table:number-columns-repeated="1017"/></table:table-row>)";
  }
  // This filler stands for 1048570 rows of 1024 empty cells, over a billion, so a reader has to
  // pass over empty repeats instead of expanding them.
  content << R"(<table:table-row table:style-name="ro1" table:number-rows-repeated="1048570">)"
          << R"(<table:table-cell table:number-columns-repeated="1024"/></table:table-row>)"
          << "</table:table></office:spreadsheet></office:body></office:document-content>";
  const std::string manifest =
      R"(<?xml version="1.0" encoding="UTF-8"?>)"
      "\n"
      R"(<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.3">)"
      R"(<manifest:file-entry manifest:full-path="/" manifest:version="1.3" manifest:media-type="application/vnd.oasis.opendocument.spreadsheet"/>)"
      R"(<manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/>)"
      R"(</manifest:manifest>)";
  // OpenDocument wants the mimetype entry first in the package, and ZipBytes keeps the order of
  // this list.
  return ZipBytes({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                   {"content.xml", content.str()},
                   {"META-INF/manifest.xml", manifest}});
}

// Builds the archive in a temporary file and reads it back. The process id in the name keeps
// parallel test processes apart, but all calls in one process share the file, so they must not
// overlap.
std::string ZipBytes(const std::vector<std::pair<std::string, std::string>>& entries) {
  const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                     ("titlepage-table-" + std::to_string(::getpid()) + ".zip");
  int error = 0;
  // ZIP_TRUNCATE empties a file left by an earlier process with the same id, whose entries would
  // otherwise stay in the archive.
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) throw std::runtime_error("zip_open failed");
  for (const auto& [name, contents] : entries) {
    // libzip does not copy this buffer and reads it only in zip_close, so the entries have to
    // outlive that call. The final 0 says that libzip does not free the buffer.
    zip_source_t* source = zip_source_buffer(archive, contents.data(), contents.size(), 0);
    const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    // OpenDocument wants this entry stored without compression, so that its text can be read
    // directly from the package bytes.
    if (name == "mimetype")
      zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
  }
  // The archive is written to disk here; before this call succeeds there is nothing complete to
  // read back.
  if (zip_close(archive) != 0) throw std::runtime_error("zip_close failed");
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  std::filesystem::remove(path);
  return bytes.str();
}

namespace {

constexpr const char* kOdsNamespaces =
    R"(xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" )"
    R"(xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" )"
    R"(xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.3")";

// The letters А..я in KOI8-R's order: а is at 0xC1, А at 0xE1.
constexpr std::u32string_view kKoi8Lower = U"юабцдефгхийклмнопярстужвьызшэщчъ";

// The place of a letter in kKoi8Lower is its offset from 0xC0, or from 0xE0 for a capital. Щ is
// first lowered by adding 0x20, found at 29, and becomes 0xE0 + 29 = 0xFD. Ё and ё are not in the
// table and are handled first; anything else throws.
char Koi8Byte(char32_t code) {
  if (code == U'ё') return '\xA3';
  if (code == U'Ё') return '\xB3';
  const bool upper = code >= U'А' && code <= U'Я';
  const char32_t lower = upper ? code + 0x20 : code;
  const std::size_t at = kKoi8Lower.find(lower);
  if (at == std::u32string_view::npos) throw std::invalid_argument("no KOI8-R byte");
  return static_cast<char>((upper ? 0xE0 : 0xC0) + at);
}

char Cp866Byte(char32_t code) {
  if (code == U'Ё') return '\xF0';
  if (code == U'ё') return '\xF1';
  // The alphabet is split in CP866: А..п take 0x80 to 0xAF, and р..я go on at 0xE0. One offset for
  // all of it would put р at 0xB0.
  if (code >= U'А' && code <= U'п') return static_cast<char>(0x80 + (code - U'А'));
  if (code >= U'р' && code <= U'я') return static_cast<char>(0xE0 + (code - U'р'));
  throw std::invalid_argument("no CP866 byte");
}

char Iso88595Byte(char32_t code) {
  if (code == U'Ё') return '\xA1';
  if (code == U'ё') return '\xF1';
  // Here the letters form a single run again, from А at 0xB0 to я at 0xEF.
  if (code >= U'А' && code <= U'я') return static_cast<char>(0xB0 + (code - U'А'));
  throw std::invalid_argument("no ISO-8859-5 byte");
}

// Makes the same sheet for both kinds of OpenDocument file, told apart by the root element. The
// flat kind has no separate mimetype entry, so its type is given as an attribute of the root. The
// rows go in as they are, so callers must pass finished markup.
std::string OdsContent(const std::string& root, const std::string& rows) {
  return R"(<?xml version="1.0" encoding="UTF-8"?>)"
         "\n<" +
         root + " " + kOdsNamespaces +
         (root == "office:document"
              ? R"( office:mimetype="application/vnd.oasis.opendocument.spreadsheet")"
              : "") +
         R"(><office:body><office:spreadsheet><table:table table:name="Лист1">)" + rows +
         "</table:table></office:spreadsheet></office:body></" + root + ">";
}

std::string Repeated(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// The text is not escaped, which lets callers nest elements such as text:s or text:span in the
// cell. The repeat count makes one short element stand for many columns.
std::string OdsTextCell(std::string_view text, std::size_t repeat = 1) {
  return R"(<table:table-cell table:number-columns-repeated=")" + std::to_string(repeat) +
         R"(" office:value-type="string"><text:p>)" + std::string(text) +
         "</text:p></table:table-cell>";
}

// Starts each hostile ods table with a header from BatchColumnNames, so that the row after it is
// what gets the table refused.
const char* kHeaderRow =
    R"(<table:table-row><table:table-cell><text:p>файл</text:p></table:table-cell></table:table-row>)";

}  // namespace

// The smallest workbook the tests use: it has no content types and no package relationships,
// unlike ExcelXlsxBytes. Rows are inserted as raw markup, while the shared strings are plain text
// and are escaped. The strings part is written even when there are none.
std::string XlsxWithRows(const std::string& rows, const std::vector<std::string>& shared) {
  const std::string workbook =
      R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
      R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
      R"(<sheets><sheet name="Лист1" sheetId="1" r:id="rId1"/></sheets></workbook>)";
  const std::string rels =
      R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
      R"(<Relationship Id="rId1" Target="worksheets/sheet1.xml" )"
      R"(Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet"/>)"
      R"(</Relationships>)";
  const std::string sheet =
      R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)" +
      rows + "</sheetData></worksheet>";
  std::string strings =
      R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)";
  for (const std::string& text : shared) strings += "<si><t>" + Escaped(text) + "</t></si>";
  strings += "</sst>";
  return ZipBytes({{"xl/workbook.xml", workbook},
                   {"xl/_rels/workbook.xml.rels", rels},
                   {"xl/worksheets/sheet1.xml", sheet},
                   {"xl/sharedStrings.xml", strings}});
}

std::string OdsWithRows(const std::string& rows) {
  return ZipBytes({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                   {"content.xml", OdsContent("office:document-content", rows)}});
}

// A flat spreadsheet is the XML itself, so nothing is zipped.
std::string FlatOdsWithRows(const std::string& rows) { return OdsContent("office:document", rows); }

// Windows-1251 has a converter of its own, which also knows №, « and ». The other three pages take
// only ASCII and Russian letters, and throw for anything else.
std::string InCodePage(std::string_view utf8, CodePage page) {
  if (page == CodePage::kWindows1251) return Windows1251(utf8);
  std::string out;
  for (const char32_t code : CodePoints(utf8)) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (page == CodePage::kKoi8R) {
      out += Koi8Byte(code);
    } else if (page == CodePage::kCp866) {
      out += Cp866Byte(code);
    } else {
      out += Iso88595Byte(code);
    }
  }
  return out;
}

// The names follow the order of the first eleven title properties, with файл in the place of код.
std::vector<std::string> BatchColumnNames() {
  return {"файл",    "тема",   "студ",           "рук", "рец", "конс", "зк", "нк",
          "уч-груп", "уч-ном", "год-поступления"};
}

// Builds the list once, on the first call, and returns a reference that stays valid. The expected
// texts quote the reader's limits, so a changed limit needs both a new text and a table that still
// crosses it. Positions are counted in bytes: in the third line of the stray byte case, б.docx;пе
// takes 12 bytes, as each Cyrillic letter takes two, and 0xFF is byte 13.
const std::vector<HostileTable>& HostileTables() {
  static const std::vector<HostileTable> tables = [] {
    std::vector<HostileTable> all;
    // Rows of text repeated a million times, each cell 16,384 times: a few hundred bytes.
    all.push_back({"ods-rows-and-columns-repeated", "t.ods",
                   OdsWithRows(std::string(kHeaderRow) +
                               R"(<table:table-row table:number-rows-repeated="1000000">)" +
                               OdsTextCell("a.docx", 16384) + "</table:table-row>"),
                   "таблица слишком велика: столбцов с текстом больше 256"});
    // 200 columns stay under the limit of 256, and at 200 cells a row the millionth cell comes at
    // row 5000, long before 100000 rows.
    all.push_back({"ods-rows-repeated-a-million-times", "t.ods",
                   OdsWithRows(std::string(kHeaderRow) +
                               R"(<table:table-row table:number-rows-repeated="1000000">)" +
                               OdsTextCell("a.docx", 200) + "</table:table-row>"),
                   "таблица слишком велика: ячеек больше 1000000"});
    // With one cell a row the row limit is crossed first, at a tenth of the cell limit.
    all.push_back({"ods-one-column-repeated-past-the-row-limit", "t.ods",
                   OdsWithRows(std::string(kHeaderRow) +
                               R"(<table:table-row table:number-rows-repeated="1000000">)" +
                               OdsTextCell("a.docx") + "</table:table-row>"),
                   "таблица слишком велика: строк с текстом больше 100000"});
    // 70000 elements of 1000 blanks expand to 70 million characters, against a limit of 33554432,
    // while the markup itself stays under 2 MB.
    all.push_back({"ods-spaces-that-expand", "t.ods",
                   OdsWithRows(std::string(kHeaderRow) + "<table:table-row>" +
                               OdsTextCell(Repeated(R"(<text:s text:c="1000"/>)", 70000)) +
                               "</table:table-row>"),
                   "таблица слишком велика: текста в ячейках больше 32 МиБ"});
    all.push_back({"ods-spans-nested-deep", "t.ods",
                   OdsWithRows(std::string(kHeaderRow) + "<table:table-row>" +
                               OdsTextCell(Repeated("<text:span>", 5000) + "x" +
                                           Repeated("</text:span>", 5000)) +
                               "</table:table-row>"),
                   "таблица .ods повреждена: текст ячейки вложен глубже 64 уровней"});
    // One long shared string in every cell.
    const std::string row = "<row>" + Repeated(R"(<c t="s"><v>0</v></c>)", 250) + "</row>";
    // Three rows of 250 cells repeat one string of 100000 characters: 75 million in all, though
    // the package stores it once. 250 columns keep the table under the column limit.
    all.push_back({"xlsx-long-shared-string-everywhere", "t.xlsx",
                   XlsxWithRows(R"(<row r="1"><c t="inlineStr"><is><t>файл</t></is></c></row>)" +
                                    Repeated(row, 3),
                                {std::string(100000, 'x')}),
                   "таблица слишком велика: текста в ячейках больше 32 МиБ"});
    // 17 MiB of blanks shrink to very little in the package, so only a limit on the unpacked size
    // can catch them.
    all.push_back({"xlsx-sheet-over-the-part-limit", "t.xlsx",
                   XlsxWithRows(std::string(17u << 20, ' ')),
                   "таблица слишком велика: часть «xl/worksheets/sheet1.xml» больше 16 МиБ "
                   "после распаковки"});
    // Rows 2 to 4099 hold one short cell each; with the header that makes 4099 rows.
    std::string narrow_rows;
    for (int r = 2; r < 4100; ++r) {
      narrow_rows +=
          R"(<row r=")" + std::to_string(r) + R"("><c t="inlineStr"><is><t>x</t></is></c></row>)";
    }
    // IV is column 9 * 26 + 22 = 256, just within the column limit. Padding all 4099 rows to that
    // width gives 1049344 cells, over the million, although only 4099 are written.
    all.push_back(
        {"xlsx-one-wide-row-pads-every-row", "t.xlsx",
         XlsxWithRows(R"(<row r="1"><c r="IV1" t="inlineStr"><is><t>файл</t></is></c></row>)" +
                      narrow_rows),
         "таблица слишком велика: ячеек больше 1000000"});
    // XFD is column 16384, so a single cell with text is enough to cross the column limit.
    all.push_back(
        {"xlsx-text-past-the-last-column", "t.xlsx",
         XlsxWithRows(R"(<row r="1"><c r="XFD1" t="inlineStr"><is><t>файл</t></is></c></row>)"),
         "таблица слишком велика: столбцов с текстом больше 256"});
    // Only two rows are written, but the number of the second would make a reader that fills the
    // gap create over a million.
    all.push_back({"xlsx-text-past-the-last-row", "t.xlsx",
                   XlsxWithRows(R"(<row r="1"><c t="inlineStr"><is><t>файл</t></is></c></row>)"
                                R"(<row r="1048576"><c t="inlineStr"><is><t>x</t></is></c></row>)"),
                   "таблица слишком велика: строк с текстом больше 100000"});
    // 1000001 separators make 1000002 cells in one row. Only the first has text, so the limit on
    // columns with text is not the one that is met.
    all.push_back({"csv-separators-only", "t.csv", "файл" + std::string(1000001, ';'),
                   "таблица слишком велика: ячеек больше 1000000"});
    // The header and 100000 rows make 100001, one more than the limit.
    all.push_back({"csv-too-many-rows", "t.csv", "файл\n" + Repeated("a\n", 100000),
                   "таблица слишком велика: строк с текстом больше 100000"});
    // This limit is on the size of the table's bytes, 33 MiB against 32, and its text differs from
    // the one for text in cells.
    all.push_back({"csv-over-the-byte-limit", "t.csv", "файл\n" + std::string(33u << 20, 'a'),
                   "таблица слишком велика: больше 32 МиБ"});
    // Odd tables that got a false reason.
    all.push_back({"utf8-with-a-stray-byte", "t.csv",
                   "файл;студ\nа.docx;иванов\nб.docx;пе\xFFтров\n",
                   "текст в UTF-8, но в строке 3 байт 13 (0xFF) не из UTF-8: сохраните таблицу в "
                   "UTF-8 заново"});
    // The four bytes in the cell are файл in Windows-1251, so the page is not valid UTF-8 either;
    // the refusal still has to name HTML and not the encoding.
    all.push_back({"html-saved-as-xls", "t.xls",
                   "<html xmlns:x=\"urn:schemas-microsoft-com:office:excel\"><head><meta "
                   "charset=\"windows-1251\"></head><body><table><tr><td>\xF4\xE0\xE9\xEB</td></tr>"
                   "</table></body></html>",
                   "похоже на HTML, сохраните таблицу как CSV или xlsx"});
    all.push_back({"excel-2003-xml-saved-as-xls", "t.xls",
                   R"(<?xml version="1.0"?><?mso-application progid="Excel.Sheet"?>)"
                   R"(<Workbook xmlns="urn:schemas-microsoft-com:office:spreadsheet"></Workbook>)",
                   "таблица XML Excel 2003, сохраните таблицу как CSV или xlsx"});
    // ISO-8859-5 puts А..я 0x10 lower than Windows-1251 does, so a wrong guess still yields
    // Russian letters: а is 0xD0 here, which Windows-1251 reads as Р.
    all.push_back({"iso-8859-5-text", "t.csv",
                   InCodePage("файл;студ;тема\nа.docx;Иванов Иван Иванович;Разработка "
                              "системы учёта успеваемости студентов\n",
                              CodePage::kIso88595),
                   "кодировка похожа на ISO-8859-5, а программа читает UTF-8, UTF-16, "
                   "Windows-1251, KOI8-R и CP866: сохраните таблицу в UTF-8"});
    // The root and its namespaces match a flat spreadsheet, but the body holds office:text, so the
    // root alone does not settle the kind.
    all.push_back({"flat-text-document", "t.fods",
                   R"(<?xml version="1.0" encoding="UTF-8"?><office:document )" +
                       std::string(kOdsNamespaces) +
                       R"(><office:body><office:text><text:p>x</text:p></office:text>)"
                       R"(</office:body></office:document>)",
                   "это документ OpenDocument, но не таблица"});
    return all;
  }();
  return tables;
}

}  // namespace tables::testing
