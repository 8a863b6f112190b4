#pragma once

// Unicode helpers of the engine: UTF-8 and UTF-16 validation, Unicode case folding (ICU) for
// names that compare case-insensitively, and code point encoding.

#include <string>
#include <string_view>

namespace engine {

// True when text is well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF).
bool IsValidUtf8(std::string_view text);

enum class ByteOrder { kLittleEndian, kBigEndian };

// True when bytes are well-formed UTF-16 in that byte order: whole code units, and every
// surrogate in a high-then-low pair.
bool IsValidUtf16(std::string_view bytes, ByteOrder order);

// Full Unicode case folding: FoldCase("Тема") == FoldCase("тЕМА"). Invalid UTF-8 bytes are
// kept as they are, so distinct invalid names stay distinct.
std::string FoldCase(std::string_view text);

// Appends code point as UTF-8.
void AppendUtf8(std::string& out, char32_t code_point);

// True for a code point that XML 1.0 can hold (tab, LF, CR, and U+0020 up, except the
// surrogates and U+FFFE/U+FFFF).
bool IsXmlChar(char32_t code_point);

// Decodes the code point at text[pos] and advances pos; returns U+FFFD and advances one
// byte at an invalid sequence.
char32_t NextCodePoint(std::string_view text, std::size_t& pos);

}  // namespace engine
