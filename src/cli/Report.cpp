#include "cli/Report.h"

#include <cstdio>
#include <ostream>

namespace cli {

namespace {

// The length of the well-formed UTF-8 sequence at text[pos] (no overlong form, no surrogate,
// at most U+10FFFF), or 0 when the bytes there form none.
std::size_t SequenceLength(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80;  // the range the second byte must fall in
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (pos + length > text.size()) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

}  // namespace

std::string ValidUtf8(std::string_view text, bool& escaped) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    if (const std::size_t length = SequenceLength(text, pos); length > 0) {
      out.append(text.substr(pos, length));
      pos += length;
      continue;
    }
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02X",
                  static_cast<unsigned>(static_cast<unsigned char>(text[pos])));
    out += hex;
    escaped = true;
    ++pos;
  }
  return out;
}

Json DocumentJson(std::string_view path, bool ok) {
  bool escaped = false;
  Json object;
  object["file"] = ValidUtf8(path, escaped);
  if (escaped) object["file_escaped"] = true;
  object["ok"] = ok;
  return object;
}

Json ErrorJson(const word::Error& error) {
  bool escaped = false;
  Json object;
  object["number"] = error.number;
  object["description"] = ValidUtf8(error.description, escaped);
  return object;
}

Json CommandErrorJson(const word::Error& error) {
  Json object;
  object["ok"] = false;
  object["error"] = ErrorJson(error);
  return object;
}

bool WriteJsonLine(std::ostream& out, const Json& value) {
  // Every string we put in is made valid first; "replace" only guards what slipped through.
  out << value.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n' << std::flush;
  return static_cast<bool>(out);
}

bool WriteLine(std::ostream& out, std::string_view line) {
  out << line << '\n' << std::flush;
  return static_cast<bool>(out);
}

}  // namespace cli
