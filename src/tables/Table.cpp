/*
 * Decides from the leading bytes how a table is stored and turns it into rows. A ZIP signature
 * hands the bytes to the spreadsheet reader, a compound-file signature is refused, and the rest is
 * decoded to UTF-8 and parsed as CSV. Decoding goes from the surest sign to the weakest: a byte
 * order mark, then valid UTF-8, then Windows-1251. A failure travels up as a non-empty error text.
 */
#include "tables/Table.h"

#include <memory>
#include <optional>
#include <tuple>

#include "engine/core/UnicodeText.h"
#include "tables/Sheet.h"
#include "unicodemodule/Unicode.h"

namespace tables {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeBom = "\xFF\xFE";
constexpr std::string_view kUtf16BeBom = "\xFE\xFF";
constexpr std::string_view kZipMagic = "PK\x03\x04";
constexpr std::string_view kCompoundFileMagic = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";

// Callers tell success by an empty error, not by the text, which may itself be empty.
struct Decoded {
  std::string text;
  std::string encoding;
  std::string error;
};

std::optional<std::string> FromUtf16(std::string_view bytes, engine::ByteOrder order) {
  if (!engine::IsValidUtf16(bytes, order)) return std::nullopt;
  std::string out;
  out.reserve(bytes.size());
  auto unit_at = [&](std::size_t i) {
    // The casts keep a byte of 0x80 or more from being sign-extended where char is signed, which
    // would fill the high bits of the combined unit.
    const auto first = static_cast<unsigned char>(bytes[i]);
    const auto second = static_cast<unsigned char>(bytes[i + 1]);
    return order == engine::ByteOrder::kLittleEndian ? static_cast<char32_t>(first | second << 8)
                                                     : static_cast<char32_t>(first << 8 | second);
  };
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    char32_t unit = unit_at(i);
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < bytes.size()) {
      // The validity check above lets a high surrogate be joined to the next unit without testing
      // that one. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      unit = 0x10000 + ((unit - 0xD800) << 10) + (unit_at(i + 2) - 0xDC00);
      i += 2;
    }
    engine::AppendUtf8(out, unit);
  }
  return out;
}

Decoded Decode(std::string_view bytes) {
  if (bytes.starts_with(kUtf8Bom)) {
    bytes.remove_prefix(kUtf8Bom.size());
    if (!engine::IsValidUtf8(bytes)) return {{}, {}, "метка UTF-8 есть, но текст не в UTF-8"};
    return {std::string(bytes), "UTF-8 с меткой BOM", {}};
  }
  for (const auto& [bom, order, name] :
       {std::tuple{kUtf16LeBom, engine::ByteOrder::kLittleEndian, "UTF-16 LE"},
        std::tuple{kUtf16BeBom, engine::ByteOrder::kBigEndian, "UTF-16 BE"}}) {
    if (!bytes.starts_with(bom)) continue;
    if (std::optional<std::string> text = FromUtf16(bytes.substr(bom.size()), order)) {
      return {std::move(*text), name, {}};
    }
    return {{}, {}, std::string("метка ") + name + " есть, но текст не в этой кодировке"};
  }
  // This has to come before the UTF-8 test: a zero byte is valid UTF-8, so unmarked UTF-16 of
  // plain Latin text would pass as UTF-8.
  if (bytes.find('\0') != std::string_view::npos) {
    return {{}, {}, "не текст: нулевые байты (UTF-16 без метки BOM или двоичный файл)"};
  }
  // UTF-8 goes first because its bytes often read as Windows-1251 too: D0 9F is «П» in UTF-8 but
  // the two letters «Рџ» in the code page. Pure ASCII is therefore reported as UTF-8.
  if (engine::IsValidUtf8(bytes)) return {std::string(bytes), "UTF-8", {}};
  if (std::optional<std::string> text = FromWindows1251(bytes)) {
    return {std::move(*text), "Windows-1251", {}};
  }
  return {{}, {}, "кодировка не UTF-8, не UTF-16 с меткой BOM и не Windows-1251"};
}

std::string SeparatorName(char separator) {
  if (separator == '\t') return "табуляция";
  return std::string("«") + separator + "»";
}

}  // namespace

std::optional<std::string> FromWindows1251(std::string_view bytes) {
  // A byte of this page is one character of the Basic Multilingual Plane.
  const std::optional<std::u16string> units = unicodemodule::FromWindows1251(bytes);
  if (!units) return std::nullopt;  // a byte the page leaves unused
  std::string out;
  // Two bytes suit Cyrillic letters; this is only an estimate, and the string grows if characters
  // such as dashes need three.
  out.reserve(bytes.size() * 2);
  for (const char16_t code_unit : *units) {
    const auto unit = static_cast<char32_t>(code_unit);
    // Control characters other than tab and line ends (0x98 maps to one) mean the bytes are
    // no text of this page.
    if ((unit < 0x20 && unit != '\t' && unit != '\r' && unit != '\n') ||
        (unit >= 0x7F && unit <= 0x9F)) {
      return std::nullopt;
    }
    engine::AppendUtf8(out, unit);
  }
  return out;
}

Table ReadTable(std::string bytes) {
  Table table;
  if (std::string_view(bytes).starts_with(kZipMagic)) {
    // The bytes are moved away here, so this branch must return without looking at them again.
    SheetRead sheet = ReadSpreadsheet(std::move(bytes));
    table.format = std::move(sheet.format);
    table.rows = std::move(sheet.rows);
    table.error = std::move(sheet.error);
    return table;
  }
  if (std::string_view(bytes).starts_with(kCompoundFileMagic)) {
    table.error = "таблица в старом формате Excel (.xls): сохраните её как .xlsx или CSV";
    return table;
  }
  Decoded decoded = Decode(bytes);
  if (!decoded.error.empty()) {
    table.error = std::move(decoded.error);
    return table;
  }
  CsvTable csv = ParseCsv(decoded.text);
  table.format = "CSV, " + decoded.encoding + ", разделитель " + SeparatorName(csv.separator);
  table.rows = std::move(csv.rows);
  table.error = std::move(csv.error);
  return table;
}

}  // namespace tables
