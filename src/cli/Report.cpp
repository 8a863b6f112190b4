#include "cli/Report.h"

#include <cstdio>
#include <ostream>

#include "cli/Json.h"
#include "engine/core/UnicodeText.h"

namespace cli {

std::string ValidUtf8(std::string_view text, bool& escaped) {
  if (engine::IsValidUtf8(text)) return std::string(text);
  escaped = true;
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const char32_t code_point = engine::NextCodePoint(text, pos);
    const std::string_view piece = text.substr(start, pos - start);
    if (code_point == U'\uFFFD' && piece != "\xEF\xBF\xBD") {
      for (const char c : piece) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X",
                      static_cast<unsigned>(static_cast<unsigned char>(c)));
        out += hex;
      }
    } else {
      out += piece;
    }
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

std::string JsonString(std::string_view text) {
  bool escaped = false;
  return Json(ValidUtf8(text, escaped)).dump();
}

bool WriteLine(std::ostream& out, std::string_view line) {
  out << line << '\n' << std::flush;
  return static_cast<bool>(out);
}

}  // namespace cli
