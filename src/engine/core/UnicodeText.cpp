/*
 * Two checks that only read: one tells whether bytes pair their UTF-16 surrogates properly, the
 * other whether a code point may stand in XML.
 */
#include "engine/core/UnicodeText.h"

namespace engine {

bool IsValidUtf16(std::string_view bytes, ByteOrder order) {
  if (bytes.size() % 2 != 0) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t high_byte = order == ByteOrder::kBigEndian ? 0 : 1;
  bool low_expected = false;
  for (std::size_t at = 0; at < bytes.size(); at += 2) {
    // Only the byte that holds the unit's top bits tells a surrogate.
    const unsigned top = p[at + high_byte];
    const bool high = top >= 0xD8 && top <= 0xDB;
    const bool low = top >= 0xDC && top <= 0xDF;
    // Big-endian D8 00 00 41 fails at its second unit, where a low surrogate was due.
    if (low != low_expected) return false;
    low_expected = high;
  }
  return !low_expected;
}

bool IsXmlChar(char32_t c) {
  if (c == 0x9 || c == 0xA || c == 0xD) return true;
  if (c < 0x20) return false;
  if (c >= 0xD800 && c <= 0xDFFF) return false;
  if (c == 0xFFFE || c == 0xFFFF) return false;
  return c <= 0x10FFFF;
}

}  // namespace engine
