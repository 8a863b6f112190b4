/*
 * Finds the encoding of a table's bytes and returns them as UTF-8, or a message saying what stood
 * in the way. DecodeTableText goes from certain evidence to guesses: byte-order marks, then zero
 * bytes, then valid UTF-8, and only what is left reaches DecodeSingleByte. There each code page is
 * tried on the whole text and scored by how many known column names its first line yields, with
 * the charset detector as tie-breaker and fallback. Failures come back in the error field, with
 * text and encoding left empty.
 */
#include "tables/Encoding.h"

#include <algorithm>
#include <tuple>

#include "engine/core/UnicodeText.h"
#include "props/Keys.h"
#include "text/Utf8.h"
#include "unicodemodule/Unicode.h"

namespace tables {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeBom = "\xFF\xFE";
constexpr std::string_view kUtf16BeBom = "\xFE\xFF";

// The code pages of Russian text we read, with the names the detector gives them.
struct CodePage {
  unicodemodule::CodePage page;
  const char* name;           // as the table's format says
  const char* detector_name;  // as the detector says
};
constexpr CodePage kCodePages[] = {
    {unicodemodule::CodePage::kWindows1251, "Windows-1251", "WINDOWS-1251"},
    {unicodemodule::CodePage::kKoi8R, "KOI8-R", "KOI8-R"},
    {unicodemodule::CodePage::kIbm866, "CP866", "IBM866"},
};

std::optional<std::string> FromUtf16(std::string_view bytes, engine::ByteOrder order) {
  if (!engine::IsValidUtf16(bytes, order)) return std::nullopt;
  std::string out;
  out.reserve(bytes.size());
  // Joins two bytes in the given order: 1F 04 in little-endian is 0x041F, «П». The caller must
  // make sure that i + 1 is inside bytes.
  auto unit_at = [&](std::size_t i) {
    const auto first = static_cast<unsigned char>(bytes[i]);
    const auto second = static_cast<unsigned char>(bytes[i + 1]);
    return order == engine::ByteOrder::kLittleEndian ? static_cast<char32_t>(first | second << 8)
                                                     : static_cast<char32_t>(first << 8 | second);
  };
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    char32_t unit = unit_at(i);
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < bytes.size()) {
      // Joins a surrogate pair into one code point: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
      // 0x1F600. The arithmetic holds only if the second unit is a low surrogate, which is why the
      // validity check comes first.
      unit = 0x10000 + ((unit - 0xD800) << 10) + (unit_at(i + 2) - 0xDC00);
      i += 2;
    }
    text::AppendUtf8(out, unit);
  }
  return out;
}

// The text in the code page as UTF-8; nothing on a byte the page lacks or on a control
// character other than tab and line ends, which no table holds.
std::optional<std::string> TextInCodePage(unicodemodule::CodePage page, std::string_view bytes) {
  const std::optional<std::u16string> units = unicodemodule::FromCodePage(page, bytes);
  if (!units) return std::nullopt;
  std::string out;
  // A Cyrillic letter is one byte in these pages and two in UTF-8.
  out.reserve(bytes.size() * 2);
  for (const char16_t code_unit : *units) {
    const auto unit = static_cast<char32_t>(code_unit);
    if ((unit < 0x20 && unit != '\t' && unit != '\r' && unit != '\n') ||
        (unit >= 0x7F && unit <= 0x9F)) {
      return std::nullopt;
    }
    text::AppendUtf8(out, unit);
  }
  return out;
}

// The share of the bytes above ASCII that stand in valid UTF-8 sequences: near 1 for UTF-8
// with a stray byte, far lower for a single-byte code page.
double Utf8Share(std::string_view text) {
  std::size_t valid = 0;
  std::size_t high = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const text::Decoded decoded = text::DecodeAt(text, pos);
    if (decoded.well_formed && decoded.length > 1) {
      valid += decoded.length;
      high += decoded.length;
      pos += decoded.length;
    } else {
      // ASCII adds nothing to either count. A stray byte adds one to high, and the scan moves a
      // single byte so that it can pick up the next valid sequence. Ten Cyrillic letters and one
      // stray byte give 20 / 21, about 0.95.
      high += decoded.well_formed ? 0 : 1;
      ++pos;
    }
  }
  return high == 0 ? 0 : static_cast<double>(valid) / static_cast<double>(high);
}

// Where the invalid sequence at offset stands: «в строке 2 байт 15 (0xFF) не из UTF-8».
std::string InvalidUtf8(std::string_view text, std::size_t offset) {
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  // The offset must be inside the text; FirstInvalidUtf8 returns only such offsets.
  const auto byte = static_cast<unsigned char>(text[offset]);
  return "в строке " + std::to_string(line) + " байт " + std::to_string(offset - line_start + 1) +
         " (0x" + kHex[byte >> 4] + kHex[byte & 15] + ") не из UTF-8";
}

// The cells of the first line, split at the separator the line holds most of.
std::vector<std::string> FirstLineCells(std::string_view text) {
  const std::size_t end = text.find_first_of("\r\n");
  const std::string_view line = text.substr(0, end);
  char separator = ',';
  std::size_t most = 0;
  for (const char candidate : {'\t', ';', ','}) {
    const auto count = static_cast<std::size_t>(std::count(line.begin(), line.end(), candidate));
    // The strict comparison lets the earlier candidate win a tie: tab, then semicolon, then comma.
    if (count > most) {
      most = count;
      separator = candidate;
    }
  }
  std::vector<std::string> cells(1);
  for (const char c : line) {
    if (c == separator) {
      cells.emplace_back();
    } else if (c != '"') {
      // Quotes are dropped, not parsed, as these cells serve only to score the header and never
      // become table data.
      cells.back() += c;
    }
  }
  return cells;
}

// How many cells of the text's first line are among the names.
int HeaderScore(std::string_view text, const std::vector<std::string>& folded_names) {
  int score = 0;
  for (const std::string& cell : FirstLineCells(text)) {
    const std::string key = props::KeyForm(cell);
    if (key.empty()) continue;
    if (std::find(folded_names.begin(), folded_names.end(), key) != folded_names.end()) ++score;
  }
  return score;
}

// The pointer leads into kCodePages, so DecodeSingleByte can recognise the guessed page by its
// address. Null means that the detector named something else or nothing.
const CodePage* CodePageNamed(std::string_view detector_name) {
  for (const CodePage& page : kCodePages) {
    if (detector_name == page.detector_name) return &page;
  }
  return nullptr;
}

// Expects bytes that are not valid UTF-8, as DecodeTableText has already returned those that are.
// The stages run from the strongest evidence to the weakest, and each is reached only when the
// ones before it settled nothing.
DecodedText DecodeSingleByte(std::string_view bytes, const std::vector<std::string>& column_names) {
  const std::string guess = unicodemodule::DetectCharset(bytes);
  const CodePage* guessed = CodePageNamed(guess);

  std::vector<std::string> folded_names;
  for (const std::string& name : column_names) folded_names.push_back(props::KeyForm(name));
  std::vector<const CodePage*> order;
  // The guess goes first because a later page replaces the best only with a strictly higher score,
  // so on a tie the guess stays.
  if (guessed != nullptr) order.push_back(guessed);
  for (const CodePage& page : kCodePages) {
    if (&page != guessed) order.push_back(&page);
  }
  // The header's names decide: a short table gives the detector's statistics little to go on.
  int best_score = 0;
  DecodedText best;
  for (const CodePage* page : order) {
    std::optional<std::string> text = TextInCodePage(page->page, bytes);
    if (!text) continue;
    // Without column names each score is 0, so no page can win here and the choice passes to the
    // detector.
    const int score = folded_names.empty() ? 0 : HeaderScore(*text, folded_names);
    if (score > best_score) {
      best_score = score;
      best = {std::move(*text), page->name, {}};
    }
  }
  if (best_score > 0) return best;

  // Damaged UTF-8 must be caught before the fallbacks below: a single-byte page could accept the
  // same bytes and return garbled letters without an error.
  if (guess == "UTF-8" || Utf8Share(bytes) >= 0.75) {
    return {{},
            {},
            "текст в UTF-8, но " + InvalidUtf8(bytes, FirstInvalidUtf8(bytes).value_or(0)) +
                ": сохраните таблицу в UTF-8 заново"};
  }
  if (guessed != nullptr) {
    // The guessed page can still fail on a byte it lacks or on a control character; then control
    // falls through to the messages below.
    if (std::optional<std::string> text = TextInCodePage(guessed->page, bytes)) {
      return {std::move(*text), guessed->name, {}};
    }
  }
  if (!guess.empty() && guess != "ASCII") {
    return {{},
            {},
            "кодировка похожа на " + guess +
                ", а программа читает UTF-8, UTF-16, Windows-1251, KOI8-R и CP866: сохраните "
                "таблицу в UTF-8"};
  }
  // Reached when the detector gave no name or said ASCII. Windows-1251 is then accepted if it can
  // decode all the bytes.
  if (std::optional<std::string> text =
          TextInCodePage(unicodemodule::CodePage::kWindows1251, bytes)) {
    return {std::move(*text), "Windows-1251", {}};
  }
  return {{}, {}, "кодировка не UTF-8, не UTF-16 с меткой BOM и не Windows-1251, KOI8-R или CP866"};
}

}  // namespace

std::optional<std::size_t> FirstInvalidUtf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const text::Decoded decoded = text::DecodeAt(text, pos);
    if (!decoded.well_formed) return pos;
    pos += decoded.length;
  }
  return std::nullopt;
}

DecodedText DecodeTableText(std::string_view bytes, const std::vector<std::string>& column_names) {
  if (bytes.starts_with(kUtf8Bom)) {
    bytes.remove_prefix(kUtf8Bom.size());
    // The mark is already cut off, so the byte position in the message counts from the first byte
    // after it.
    if (const std::optional<std::size_t> bad = FirstInvalidUtf8(bytes)) {
      return {{}, {}, "метка UTF-8 есть, но " + InvalidUtf8(bytes, *bad)};
    }
    return {std::string(bytes), "UTF-8 с меткой BOM", {}};
  }
  // The UTF-16 marks are tested before the search for zero bytes, because ordinary UTF-16 text is
  // full of them: "A" is 41 00 in little-endian.
  for (const auto& [bom, order, name] :
       {std::tuple{kUtf16LeBom, engine::ByteOrder::kLittleEndian, "UTF-16 LE"},
        std::tuple{kUtf16BeBom, engine::ByteOrder::kBigEndian, "UTF-16 BE"}}) {
    if (!bytes.starts_with(bom)) continue;
    if (std::optional<std::string> text = FromUtf16(bytes.substr(bom.size()), order)) {
      return {std::move(*text), name, {}};
    }
    return {{}, {}, std::string("метка ") + name + " есть, но текст не в этой кодировке"};
  }
  // A zero byte is itself valid UTF-8, so this test has to precede the next one, or unmarked
  // UTF-16 such as 41 00 42 00 would pass as UTF-8.
  if (bytes.find('\0') != std::string_view::npos) {
    return {{}, {}, "не текст: нулевые байты (UTF-16 без метки BOM или двоичный файл)"};
  }
  // Pure ASCII ends here as well, so the detector is not asked about it.
  if (!FirstInvalidUtf8(bytes)) return {std::string(bytes), "UTF-8", {}};
  return DecodeSingleByte(bytes, column_names);
}

}  // namespace tables
