/*
 * Validates, decodes, steps through and encodes UTF-8 by lead-byte ranges, with a narrower range
 * for the second byte after certain leads. Forward reading rests on DecodeAt: NextCodePoint
 * advances by the length it reports, and the counting and prefix functions loop over
 * NextCodePoint, so they agree on how malformed bytes are cut. PreviousCodePoint guesses a start
 * and has DecodeAt confirm it. IsValidUtf8 repeats the same ranges in its own loop, so the two
 * must change together.
 */
#include "text/Utf8.h"

#include <cstdint>

namespace text {
namespace {

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

bool IsValidUtf8(std::string_view text) {
  // Story parts run to megabytes, mostly ASCII markup around two-byte Cyrillic: both paths
  // are kept inline.
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* const end = p + text.size();
  while (p < end) {
    if (*p < 0x80) {
      // Tests eight bytes at once: a top bit set in any of them means non-ASCII, and the byte loop
      // below walks up to it. The memcpy permits an unaligned p.
      while (end - p >= 8) {
        std::uint64_t block;
        __builtin_memcpy(&block, p, 8);
        if ((block & 0x8080808080808080ull) != 0) break;
        p += 8;
      }
      while (p < end && *p < 0x80) ++p;
      continue;
    }
    const unsigned char lead = *p;
    const std::ptrdiff_t left = end - p;
    // 0xC0 and 0xC1 could only begin overlong forms of ASCII, so they reach the final else, as do
    // stray continuation bytes and 0xF5 and above.
    if (lead >= 0xC2 && lead <= 0xDF) {
      if (left < 2 || !IsContinuation(p[1])) return false;
      p += 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      if (left < 3 || !IsContinuation(p[1]) || !IsContinuation(p[2])) return false;
      if (lead == 0xE0 && p[1] < 0xA0) return false;  // overlong
      if (lead == 0xED && p[1] > 0x9F) return false;  // surrogate
      p += 3;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      if (left < 4 || !IsContinuation(p[1]) || !IsContinuation(p[2]) || !IsContinuation(p[3])) {
        return false;
      }
      if (lead == 0xF0 && p[1] < 0x90) return false;  // overlong
      if (lead == 0xF4 && p[1] > 0x8F) return false;  // beyond U+10FFFF
      p += 4;
    } else {
      return false;
    }
  }
  return true;
}

Decoded DecodeAt(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return Decoded{lead, 1, true};
  std::size_t length = 0;
  char32_t code_point = 0;
  unsigned char low = 0x80;  // the range the second byte must fall in
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code_point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code_point = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // no overlong form
    if (lead == 0xED) high = 0x9F;  // no surrogate
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code_point = lead & 0x07;
    if (lead == 0xF0) low = 0x90;   // no overlong form
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return Decoded{};
  }
  const std::size_t left = text.size() - pos;
  for (std::size_t i = 1; i < length; ++i) {
    // Past the end, 0 fits no range, so a truncated sequence stops with the bytes accepted so far:
    // E2 82 at the end of text gives length 2.
    const unsigned char next = i < left ? byte(i) : 0;
    const bool fits = i == 1 ? next >= low && next <= high : IsContinuation(next);
    if (!fits) return Decoded{kReplacementCharacter, i, false};
    // For D0 96, 0x10 shifted by six is 0x400, and the low bits 0x16 make U+0416.
    code_point = (code_point << 6) | (next & 0x3F);
  }
  return Decoded{code_point, length, true};
}

char32_t NextCodePoint(std::string_view text, std::size_t& pos) {
  const Decoded decoded = DecodeAt(text, pos);
  pos += decoded.length;
  return decoded.code_point;
}

char32_t PreviousCodePoint(std::string_view text, std::size_t& pos) {
  std::size_t start = pos - 1;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  while (start > 0 && pos - start < 4 && IsContinuation(bytes[start])) --start;
  const Decoded decoded = DecodeAt(text, start);
  // The sequence must end exactly at pos. In "A\x80" with pos 2, the search backs up to A, whose
  // length 1 falls short, so the stray byte alone is stepped over.
  if (!decoded.well_formed || start + decoded.length != pos) {
    pos -= 1;
    return kReplacementCharacter;
  }
  pos = start;
  return decoded.code_point;
}

void AppendUtf8(std::string& out, char32_t code_point) {
  const auto put = [&](std::uint32_t value) { out.push_back(static_cast<char>(value)); };
  const std::uint32_t c = code_point;
  if (c < 0x80) {
    put(c);
  } else if (c < 0x800) {
    put(0xC0 | (c >> 6));
    put(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    put(0xE0 | (c >> 12));
    put(0x80 | ((c >> 6) & 0x3F));
    put(0x80 | (c & 0x3F));
  } else {
    put(0xF0 | (c >> 18));
    put(0x80 | ((c >> 12) & 0x3F));
    put(0x80 | ((c >> 6) & 0x3F));
    put(0x80 | (c & 0x3F));
  }
}

std::size_t CodePointCount(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); ++count) NextCodePoint(text, pos);
  return count;
}

std::size_t PrefixLength(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  for (std::size_t i = 0; i < count && pos < text.size(); ++i) NextCodePoint(text, pos);
  return pos;
}

std::size_t CharacterStartAtOrBefore(std::string_view text, std::size_t at) {
  // Keeps the loop from reading bytes[at] at or past the end.
  if (at >= text.size()) return text.size();
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  while (at > 0 && IsContinuation(bytes[at])) --at;
  return at;
}

}  // namespace text
