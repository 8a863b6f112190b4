#pragma once

// Unicode helpers of the engine: UTF-16 validation and the characters XML holds. UTF-8 itself
// is the text toolbox's (text/Utf8.h); the case folding of names is the Unicode module's
// (unicodemodule::FoldName).

#include <string>
#include <string_view>

namespace engine {

enum class ByteOrder { kLittleEndian, kBigEndian };

// True when bytes are well-formed UTF-16 in that byte order: whole code units, and every
// surrogate in a high-then-low pair.
bool IsValidUtf16(std::string_view bytes, ByteOrder order);

// True for a code point that XML 1.0 can hold (tab, LF, CR, and U+0020 up, except the
// surrogates and U+FFFE/U+FFFF).
bool IsXmlChar(char32_t code_point);

}  // namespace engine
