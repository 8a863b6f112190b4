/*
 * Checks, decodes, encodes and case-folds Unicode text held as bytes. SequenceLength and
 * IsValidUtf8 apply the same well-formedness rules, one for a single character and one for a whole
 * text in a fast loop, so a change to one must be made in the other. NextCodePoint decodes by the
 * first, and FoldCase relies on the second before handing text to the Unicode library. The
 * functions keep no state.
 */
#include "engine/core/UnicodeText.h"

#include <cstdint>

#include "unicodemodule/Unicode.h"

namespace engine {
namespace {

// The length of the well-formed sequence at text[pos], or 0 when it is not well-formed.
std::size_t SequenceLength(std::string_view text, std::size_t pos) {
  // Reads text[pos] without a check, so pos must be below text.size(). The cast keeps bytes from
  // 0x80 up positive for the comparisons.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) return 1;
  const std::size_t left = text.size() - pos;
  const auto continuation = [&](std::size_t i) { return (byte(pos + i) & 0xC0) == 0x80; };
  // C0 and C1 are left out because they could only start an overlong form of an ASCII character;
  // like a stray continuation byte, they fall through to 0.
  if (lead >= 0xC2 && lead <= 0xDF) return left >= 2 && continuation(1) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    if (left < 3 || !continuation(1) || !continuation(2)) return 0;
    const unsigned char second = byte(pos + 1);
    if (lead == 0xE0 && second < 0xA0) return 0;  // overlong
    if (lead == 0xED && second > 0x9F) return 0;  // surrogate
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    if (left < 4 || !continuation(1) || !continuation(2) || !continuation(3)) return 0;
    const unsigned char second = byte(pos + 1);
    if (lead == 0xF0 && second < 0x90) return 0;  // overlong
    if (lead == 0xF4 && second > 0x8F) return 0;  // beyond U+10FFFF
    return 4;
  }
  return 0;
}

}  // namespace

bool IsValidUtf8(std::string_view text) {
  // Story parts run to megabytes, mostly ASCII markup around two-byte Cyrillic: both paths
  // are kept inline.
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* const end = p + text.size();
  const auto continuation = [](unsigned char c) { return (c & 0xC0) == 0x80; };
  while (p < end) {
    if (*p < 0x80) {
      // Skips eight ASCII bytes at a time: the mask picks the top bit of each byte, set only
      // outside ASCII. The copy avoids an unaligned read, and the byte loop below finds the exact
      // spot.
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
    if (lead >= 0xC2 && lead <= 0xDF) {
      if (left < 2 || !continuation(p[1])) return false;
      p += 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      if (left < 3 || !continuation(p[1]) || !continuation(p[2])) return false;
      if (lead == 0xE0 && p[1] < 0xA0) return false;  // overlong
      if (lead == 0xED && p[1] > 0x9F) return false;  // surrogate
      p += 3;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      if (left < 4 || !continuation(p[1]) || !continuation(p[2]) || !continuation(p[3])) {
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

// An odd number of bytes cannot be whole units and is refused; empty text is valid.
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
    // Catches both faults at once: a low surrogate with no high one before it, and a high one
    // followed by anything else. In big-endian order D8 3D DE 00 passes, as DE answers D8.
    if (low != low_expected) return false;
    low_expected = high;
  }
  // A high surrogate in the last unit is still waiting for its pair.
  return !low_expected;
}

std::string FoldCase(std::string_view text) {
  bool ascii = true;
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) {
    std::string folded(text);
    for (char& c : folded) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return folded;
  }
  // Text that is not valid UTF-8 comes back unchanged, its ASCII capitals included.
  if (!IsValidUtf8(text)) return std::string(text);
  return unicodemodule::FoldCase(text);
}

// The range is the caller's duty: surrogates and values above U+10FFFF are not filtered here, and
// IsXmlChar rejects both. For example, U+0416 gives C0 | 10 = D0 and 80 | 16 = 96.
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

bool IsXmlChar(char32_t c) {
  if (c == 0x9 || c == 0xA || c == 0xD) return true;
  if (c < 0x20) return false;
  if (c >= 0xD800 && c <= 0xDFFF) return false;
  if (c == 0xFFFE || c == 0xFFFF) return false;
  return c <= 0x10FFFF;
}

// Needs pos below text.size() and moves it past what was read. D0 96 decodes to (10 << 6) | 16 =
// 416 in hexadecimal.
char32_t NextCodePoint(std::string_view text, std::size_t& pos) {
  const std::size_t length = SequenceLength(text, pos);
  const auto byte = [&](std::size_t i) {
    return static_cast<char32_t>(static_cast<unsigned char>(text[pos + i]));
  };
  char32_t c = 0xFFFD;
  switch (length) {
    case 1:
      c = byte(0);
      break;
    case 2:
      c = ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
      break;
    case 3:
      c = ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
      break;
    case 4:
      c = ((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) |
          (byte(3) & 0x3F);
      break;
    default:
      break;
  }
  // A bad byte yields U+FFFD and a step of one, so a loop over broken text still ends: E2 82 at
  // the end of the text gives two replacement characters.
  pos += length == 0 ? 1 : length;
  return c;
}

}  // namespace engine
