/*
 * Case and comparison helpers for UTF-8 text. Those that map or fold case check validity first, so
 * broken input passes through byte for byte instead of reaching the Unicode functions.
 */
#include "props/Text.h"

#include "text/Utf8.h"
#include "unicodemodule/Unicode.h"

namespace props {

std::string ProperCase(std::string_view text) {
  if (text.empty()) return {};
  if (!text::IsValidUtf8(text)) return std::string(text);
  const std::size_t head_length = text::DecodeAt(text, 0).length;
  using unicodemodule::CaseLocale;
  // Only the first code point is raised, whatever its byte length: «иВАН» is cut after two bytes
  // and gives «Иван».
  return unicodemodule::ToUpper(text.substr(0, head_length), CaseLocale::kProcessDefault) +
         unicodemodule::ToLower(text.substr(head_length), CaseLocale::kProcessDefault);
}

bool SameName(std::string_view a, std::string_view b) {
  if (a == b) return true;
  // Equal bytes were accepted above, so a pair with an invalid name can only differ here.
  if (!text::IsValidUtf8(a) || !text::IsValidUtf8(b)) return false;
  return unicodemodule::FoldCase(a) == unicodemodule::FoldCase(b);
}

std::string FoldedName(std::string_view name) {
  if (!text::IsValidUtf8(name)) return std::string(name);
  return unicodemodule::FoldCase(name);
}

std::string FirstCharacter(std::string_view text) {
  if (text.empty()) return {};
  const text::Decoded first = text::DecodeAt(text, 0);
  // A text that starts with a broken sequence gives its first byte, as the data stands.
  return std::string(text.substr(0, first.well_formed ? first.length : 1));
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
    // The search resumes after the match in the source text and never looks at inserted text, so
    // replacing "a" by "aa" ends.
    position = found + from.size();
  }
  out.append(text.substr(position));
  return out;
}

}  // namespace props
