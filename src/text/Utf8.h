#pragma once

// UTF-8 as the programs read and write it: validity, decoding one code point at a time in
// either direction, encoding, and counting. Byte-wise and table-free; no character data
// (that is the Unicode module's).

#include <cstddef>
#include <string>
#include <string_view>

namespace text {

// The code point that stands for bytes that are not UTF-8.
inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// True when text is well-formed UTF-8: no stray continuation byte, no truncated sequence, no
// overlong form, no surrogate (U+D800..U+DFFF), nothing above U+10FFFF.
bool IsValidUtf8(std::string_view text);

// One code point read from UTF-8 text.
struct Decoded {
  // kReplacementCharacter when the bytes are not UTF-8.
  char32_t code_point = kReplacementCharacter;
  // The bytes read, at least 1: at bytes that are not UTF-8, the longest start of a
  // well-formed sequence there (a truncated "\xD0" is one piece, "\xC0\xAF" two), as ICU
  // and the web's decoders cut them.
  std::size_t length = 1;
  bool well_formed = false;
};

// The code point at text[pos]; pos must be inside text.
Decoded DecodeAt(std::string_view text, std::size_t pos);

// The code point at text[pos], moving pos past it (DecodeAt); pos must be inside text.
char32_t NextCodePoint(std::string_view text, std::size_t& pos);

// The code point that ends just before text[pos], moving pos to its start; pos must be above
// 0. A byte that ends no well-formed sequence is stepped over alone as kReplacementCharacter.
char32_t PreviousCodePoint(std::string_view text, std::size_t& pos);

// Appends the code point as UTF-8 (one to four bytes). A surrogate is written as its three
// bytes, which IsValidUtf8 then refuses: a caller that must write valid text passes none.
void AppendUtf8(std::string& out, char32_t code_point);

// The number of code points NextCodePoint reads in text.
std::size_t CodePointCount(std::string_view text);

// The byte length of the first count code points of text (all of it when it has fewer).
std::size_t PrefixLength(std::string_view text, std::size_t count);

// The largest offset up to at (at most text.size()) that starts a character rather than
// falling inside one: where text can be cut without splitting a sequence.
std::size_t CharacterStartAtOrBefore(std::string_view text, std::size_t at);

}  // namespace text
