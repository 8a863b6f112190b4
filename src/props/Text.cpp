#include "props/Text.h"

#include "unicodemodule/Unicode.h"

namespace props {

std::string Trim(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(' ');
  return std::string(text.substr(first, last - first + 1));
}

namespace {

// Length in bytes of the well-formed UTF-8 sequence at the start of text, or 0 when there is
// none (empty text, a stray continuation byte, an overlong form, a surrogate, past U+10FFFF).
std::size_t SequenceLength(std::string_view text) {
  if (text.empty()) return 0;
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length = 0;
  unsigned int code_point = 0;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code_point = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code_point = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code_point = lead & 0x07u;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte & 0xC0u) != 0x80u) return 0;
    code_point = (code_point << 6) | (byte & 0x3Fu);
  }
  const bool overlong =
      (length == 3 && code_point < 0x800) || (length == 4 && code_point < 0x10000);
  const bool surrogate = code_point >= 0xD800 && code_point <= 0xDFFF;
  if (overlong || surrogate || code_point > 0x10FFFF) return 0;
  return length;
}

bool IsValidUtf8(std::string_view text) {
  while (!text.empty()) {
    const std::size_t length = SequenceLength(text);
    if (length == 0) return false;
    text.remove_prefix(length);
  }
  return true;
}

}  // namespace

std::string ProperCase(std::string_view text) {
  if (text.empty()) return {};
  if (!IsValidUtf8(text)) return std::string(text);
  const std::size_t head_length = SequenceLength(text);
  using unicodemodule::CaseLocale;
  return unicodemodule::ToUpper(text.substr(0, head_length), CaseLocale::kProcessDefault) +
         unicodemodule::ToLower(text.substr(head_length), CaseLocale::kProcessDefault);
}

bool SameName(std::string_view a, std::string_view b) {
  if (a == b) return true;
  if (!IsValidUtf8(a) || !IsValidUtf8(b)) return false;
  return unicodemodule::FoldCase(a) == unicodemodule::FoldCase(b);
}

std::string FoldedName(std::string_view name) {
  if (!IsValidUtf8(name)) return std::string(name);
  return unicodemodule::FoldCase(name);
}

std::string FirstCharacter(std::string_view text) {
  const std::size_t length = SequenceLength(text);
  // A text that starts with a broken sequence gives its first byte, as the data stands.
  return std::string(text.substr(0, length == 0 && !text.empty() ? 1 : length));
}

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
  if (from.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t position = 0;
  while (true) {
    const std::size_t found = text.find(from, position);
    if (found == std::string_view::npos) break;
    out.append(text.substr(position, found - position));
    out.append(to);
    position = found + from.size();
  }
  out.append(text.substr(position));
  return out;
}

}  // namespace props
