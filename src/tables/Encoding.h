#pragma once

// The encoding of a table saved as text: what spreadsheets and older programs write for
// Russian text, told apart by a charset detector and by the header, whose names are known.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tables {

struct DecodedText {
  std::string text;  // UTF-8
  std::string
      encoding;  // «UTF-8», «UTF-8 с меткой BOM», «UTF-16 LE», «Windows-1251», «KOI8-R», «CP866»
  std::string error;  // the bytes are in no encoding we read: what was found
};

// The bytes as UTF-8 text: UTF-8 (with or without BOM) and UTF-16 with BOM as they say;
// otherwise Windows-1251, KOI8-R or CP866. Among those the one whose first line holds the
// most of column_names (compared as props::KeyForm compares) wins, the detector's guess first on a
// tie; when no first line holds one, the detector's guess. Text that is UTF-8 but for a few
// bytes gets the line and byte of the first invalid sequence; a charset we do not read is
// named.
DecodedText DecodeTableText(std::string_view bytes, const std::vector<std::string>& column_names);

// Where the first invalid UTF-8 sequence of the text starts (its offset), or nothing when the
// text is valid UTF-8.
std::optional<std::size_t> FirstInvalidUtf8(std::string_view text);

}  // namespace tables
