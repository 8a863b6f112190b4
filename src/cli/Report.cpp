/*
 * Gives commands their shared output: strings made valid for JSON, the objects for documents and
 * errors, and line writers that report whether the stream still works.
 */
#include "cli/Report.h"

#include <cstdio>
#include <ostream>

#include "text/Utf8.h"

namespace cli {

std::string ValidUtf8(std::string_view text, bool& escaped) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    if (const text::Decoded decoded = text::DecodeAt(text, pos); decoded.well_formed) {
      out.append(text.substr(pos, decoded.length));
      pos += decoded.length;
      continue;
    }
    char hex[8];
    // Going through unsigned char keeps a negative char from being sign-extended: byte 0xFF gives
    // \xFF, not eight digits.
    std::snprintf(hex, sizeof hex, "\\x%02X",
                  static_cast<unsigned>(static_cast<unsigned char>(text[pos])));
    out += hex;
    escaped = true;
    // Only one byte is skipped, so a valid character after a broken start survives: the bytes C3
    // 41 become \xC3 and then A.
    ++pos;
  }
  return out;
}

Json DocumentJson(std::string_view path, bool ok) {
  bool escaped = false;
  Json object;
  object["file"] = ValidUtf8(path, escaped);
  // The field is present only when the path was changed, so a reader must treat its absence as
  // false.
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
  // The flush comes first so that a failed write shows here, not at some later line.
  return static_cast<bool>(out);
}

bool WriteLine(std::ostream& out, std::string_view line) {
  out << line << '\n' << std::flush;
  return static_cast<bool>(out);
}

}  // namespace cli
