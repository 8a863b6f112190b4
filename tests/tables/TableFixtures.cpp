/*
 * Turns a grid of UTF-8 cells into the bytes of a table file, without a spreadsheet program. CSV
 * is first put together as UTF-8 and only then converted, through code points, to the encoding
 * asked for. The .xlsx and .ods builders write their XML parts as strings, with text escaped and
 * digit-only cells stored as numbers, and hand the parts to ZipBytes. That function lets libzip
 * write a temporary file, reads it back and removes it, so callers deal only in strings.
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

// Decodes UTF-8, taking the length of each sequence from its first byte. The input must be well
// formed, as continuation bytes are not checked. For example, D1 84 has length 2: D1 & 1F is 11,
// shifted by 6 and joined with 04 it gives U+0444, «ф».
std::u32string CodePoints(std::string_view text) {
  std::u32string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const int length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    // The shift leaves just the payload bits of the first byte: mask 1F for two bytes, 0F for
    // three, 07 for four.
    char32_t code = length == 1 ? c : c & (0xFF >> (length + 1));
    for (int k = 1; k < length; ++k) {
      code = code << 6 | (static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]) & 0x3F);
    }
    out += code;
    i += static_cast<std::size_t>(length);
  }
  return out;
}

// Writes the low 16 bits of unit as two bytes, so larger code points must be split into surrogates
// before the call. U+0444 becomes 44 04 in little-endian order and 04 44 in big-endian.
void AppendUnit(std::string& out, char32_t unit, bool little_endian) {
  const auto high = static_cast<char>(unit >> 8 & 0xFF);
  const auto low = static_cast<char>(unit & 0xFF);
  out += little_endian ? low : high;
  out += little_endian ? high : low;
}

// The mark goes through AppendUnit like any other unit, so its bytes show the order of the rest:
// FF FE for little-endian, FE FF for big-endian.
std::string Utf16(std::string_view text, bool little_endian) {
  std::string out;
  AppendUnit(out, 0xFEFF, little_endian);
  for (const char32_t code : CodePoints(text)) {
    if (code >= 0x10000) {
      // Beyond U+FFFF a character takes two units, ten bits in each. U+1F600 less 0x10000 is F600,
      // which gives D83D and then DE00.
      AppendUnit(out, 0xD800 + ((code - 0x10000) >> 10), little_endian);
      AppendUnit(out, 0xDC00 + ((code - 0x10000) & 0x3FF), little_endian);
    } else {
      AppendUnit(out, code, little_endian);
    }
  }
  return out;
}

// Covers just the characters listed here. The letters from «А» to «я» lie in one run in both
// tables, so an offset is enough: «ф» is 0x444, 0x34 after 0x410, and becomes F4. «Ё», «ё» and «№»
// lie outside that run. Another character throws, so that a fixture cannot lose text unnoticed.
std::string Windows1251(std::string_view text) {
  std::string out;
  for (const char32_t code : CodePoints(text)) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code >= 0x410 && code <= 0x44F) {
      out += static_cast<char>(0xC0 + (code - 0x410));
    } else if (code == 0x401) {
      out += '\xA8';
    } else if (code == 0x451) {
      out += '\xB8';
    } else if (code == 0x2116) {
      out += '\xB9';
    } else if (code == 0xAB || code == 0xBB) {
      out += static_cast<char>(code);
    } else {
      throw std::invalid_argument("no Windows-1251 byte for a character of the fixture");
    }
  }
  return out;
}

// Works in one pass over the input, so the ampersand of an entity just written is not escaped
// again. Other bytes pass unchanged, even ones that are not UTF-8; a refusal test relies on that.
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

// Takes ASCII digits alone: "2021" is a number, while "", "-1" and "1.5" are not and get written
// as text or left empty.
bool IsNumber(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Column letters count from A = 1 with no zero digit, hence the n - 1 in both places. Index 25
// gives Z and 26 gives AA; for 27, n = 28 yields B, then n = 1 yields A in front: AB.
std::string ColumnName(std::size_t column) {
  std::string name;
  for (std::size_t n = column + 1; n > 0; n = (n - 1) / 26) {
    name.insert(name.begin(), static_cast<char>('A' + (n - 1) % 26));
  }
  return name;
}

// A row with no cells counts as blank too; a cell of spaces does not.
bool IsBlankRow(const std::vector<std::string>& row) {
  for (const std::string& cell : row) {
    if (!cell.empty()) return false;
  }
  return true;
}

}  // namespace

std::string CsvBytes(const Grid& grid, char separator, Encoding encoding) {
  std::string text;
  for (const std::vector<std::string>& row : grid) {
    for (std::size_t c = 0; c < row.size(); ++c) {
      if (c > 0) text += separator;
      const std::string& cell = row[c];
      // The search runs on UTF-8 bytes, before any conversion. An ASCII separator cannot match
      // inside a multibyte character there. A quoted cell doubles its own quotes: a"b becomes
      // "a""b".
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
  // Reached only by a value outside the enumeration.
  return text;
}

// The sheet and the list of shared strings grow together in one pass over the grid, because a text
// cell holds just an index into that list. The strings part is written afterwards, when its count
// is known.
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
    sheet << R"(<row r=")" << r + 1 << R"(" spans="1:)" << grid[r].size() << R"(">)";
    for (std::size_t c = 0; c < grid[r].size(); ++c) {
      const std::string& cell = grid[r][c];
      if (cell.empty()) continue;  // nor for an empty cell
      // Skipped rows and cells leave no trace but a gap in these references, so they come from
      // grid positions: r = 3, c = 1 is B4 even when row 3 was left out.
      const std::string reference = ColumnName(c) + std::to_string(r + 1);
      if (IsNumber(cell)) {
        sheet << R"(<c r=")" << reference << R"("><v>)" << cell << "</v></c>";
      } else {
        // The index is the size before push_back, so the first text gets 0. Repeated texts are not
        // merged, which is why count and uniqueCount are equal below.
        sheet << R"(<c r=")" << reference << R"(" t="s"><v>)" << shared.size() << "</v></c>";
        shared.push_back(cell);
      }
    }
    sheet << "</row>";
  }
  sheet << R"(</sheetData><pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" )"
        << R"(header="0.3" footer="0.3"/></worksheet>)";

  std::ostringstream strings;
  strings << R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
          << "\r\n"
          << R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count=")"
          << shared.size() << R"(" uniqueCount=")" << shared.size() << R"(">)";
  for (std::size_t i = 0; i < shared.size(); ++i) {
    // Excel keeps leading and trailing blanks with xml:space; a rich-text item holds runs.
    if (i == 1) {
      strings << "<si><r><t>" << Escaped(shared[i].substr(0, 1))
              << R"(</t></r><r><rPr><b/></rPr><t xml:space="preserve">)"
              << Escaped(shared[i].substr(1)) << "</t></r></si>";
    } else {
      strings << R"(<si><t xml:space="preserve">)" << Escaped(shared[i]) << "</t></si>";
    }
  }
  strings << "</sst>";

  // The part names here, and the targets in the relationship parts below, must match the entry
  // names passed to ZipBytes.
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
  // The sheet is found by the r:id of the workbook, not by position: rId1 stands second here.
  // Targets are relative to the xl folder.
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

// Unlike the .xlsx, cells carry no references, so a position is known only by counting. Blank rows
// and empty cells therefore get elements of their own.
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
        content << "<table:table-cell/>";
      } else if (IsNumber(cell)) {
        content << R"(<table:table-cell office:value-type="float" office:value=")" << cell
                << R"(" calcext:value-type="float"><text:p>)" << cell
                << "</text:p></table:table-cell>";
      } else {
        // Escaping comes first; done after the loop it would also escape the text:s elements.
        std::string paragraph = Escaped(cell);
        // Calc writes a run of blanks as one blank and <text:s text:c="N"/> for the rest.
        for (std::size_t at = paragraph.find("  "); at != std::string::npos;
             at = paragraph.find("  ", at)) {
          std::size_t end = paragraph.find_first_not_of(' ', at);
          if (end == std::string::npos) end = paragraph.size();
          // One blank stays as a character and the element counts the others: two blanks give
          // text:c="1", three give "2". The inserted text has no two blanks in a row, so the
          // search goes on behind it.
          const std::string spaces =
              R"( <text:s text:c=")" + std::to_string(end - at - 1) + R"("/>)";
          paragraph.replace(at, end - at, spaces);
          at += spaces.size();
        }
        content
            << R"(<table:table-cell office:value-type="string" calcext:value-type="string"><text:p>)"
            << paragraph << "</text:p></table:table-cell>";
      }
    }
    content << R"(<table:table-cell table:number-columns-repeated="1017"/></table:table-row>)";
  }
  // The repeat counts are fixed, not worked out from the grid. A reader that expanded this row
  // would make 1048570 × 1024 cells, over a billion, so it has to drop the empty tail instead.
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
  // The OpenDocument format wants mimetype as the first entry and uncompressed, so keep it at the
  // head of this list.
  return ZipBytes({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                   {"content.xml", content.str()},
                   {"META-INF/manifest.xml", manifest}});
}

// The temporary name holds the process id, which keeps test programs running side by side apart.
// Within one process each call reuses the name, so calls must not overlap.
std::string ZipBytes(const std::vector<std::pair<std::string, std::string>>& entries) {
  const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                     ("titlepage-table-" + std::to_string(::getpid()) + ".zip");
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) throw std::runtime_error("zip_open failed");
  for (const auto& [name, contents] : entries) {
    // With the last argument 0 libzip neither copies nor frees the buffer, and it reads it only in
    // zip_close. The contents must live until then, which the caller's entries do.
    zip_source_t* source = zip_source_buffer(archive, contents.data(), contents.size(), 0);
    const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (name == "mimetype")
      zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
  }
  // The archive is written to disk here, so the file can be read back only after this call.
  if (zip_close(archive) != 0) throw std::runtime_error("zip_close failed");
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  std::filesystem::remove(path);
  return bytes.str();
}

}  // namespace tables::testing
