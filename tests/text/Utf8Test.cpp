// UTF-8 as every layer reads it (every part the engine parses is checked with it): which bytes
// are well-formed, how text that is not is cut into pieces that each stand for U+FFFD, and the
// counting and cutting built on the decoding.

#include "text/Utf8.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace text {
namespace {

// Stands for one malformed piece. Text may also hold U+FFFD properly encoded as EF BF BD, so this
// value alone does not show that the bytes were malformed; Decoded::well_formed does.
constexpr char32_t kBad = kReplacementCharacter;

struct Utf8Case {
  const char* name;
  std::string bytes;
  bool valid;
  // What NextCodePoint reads, one after the other.
  std::u32string code_points;
};
void PrintTo(const Utf8Case& row, std::ostream* out) { *out << row.name; }

class Utf8Text : public ::testing::TestWithParam<Utf8Case> {};

// The ASCII in front is 26 bytes, three blocks of eight and two over, so the bytes of the row do
// not begin at a multiple of eight. The answer must be the same as for the bytes alone.
TEST_P(Utf8Text, IsValidExactlyWhenWellFormed) {
  EXPECT_EQ(IsValidUtf8(GetParam().bytes), GetParam().valid);
  // The same bytes behind a run of ASCII long enough for the eight-byte path.
  EXPECT_EQ(IsValidUtf8("<w:t xml:space=\"preserve\">" + GetParam().bytes), GetParam().valid);
}

// Walks the bytes once with DecodeAt and NextCodePoint side by side, and so ties four functions
// together: both decoders must agree at each step, the text is valid exactly when no piece was
// malformed, and CodePointCount must equal the number of steps. Empty bytes skip the loop and
// count as valid with no code points.
TEST_P(Utf8Text, DecodesEachCodePointOrOneReplacementAPiece) {
  const std::string& bytes = GetParam().bytes;
  std::u32string read;
  bool all_well_formed = true;
  for (std::size_t pos = 0; pos < bytes.size();) {
    const Decoded decoded = DecodeAt(bytes, pos);
    all_well_formed = all_well_formed && decoded.well_formed;
    if (!decoded.well_formed) {
      EXPECT_EQ(decoded.code_point, kBad) << "at " << pos;
    }
    // NextCodePoint moves the position it is given, so it gets a copy: pos is still needed to
    // check that the move equals decoded.length.
    std::size_t next = pos;
    EXPECT_EQ(NextCodePoint(bytes, next), decoded.code_point);
    EXPECT_EQ(next, pos + decoded.length);
    read += decoded.code_point;
    pos = next;
  }
  EXPECT_EQ(read, GetParam().code_points);
  EXPECT_EQ(all_well_formed, GetParam().valid);
  EXPECT_EQ(CodePointCount(bytes), GetParam().code_points.size());
}

// Well-formed text reads the same from its end, and its code points encode to its bytes.
TEST_P(Utf8Text, WellFormedTextReadsBackwardsAndEncodesBack) {
  const std::string& bytes = GetParam().bytes;
  if (!GetParam().valid) return;  // the malformed rows have their own table below
  std::u32string read;
  for (std::size_t pos = bytes.size(); pos > 0;) {
    // PreviousCodePoint moves pos back to the start of what it read. Each code point goes in front
    // of the earlier ones, which restores the reading order.
    read.insert(read.begin(), PreviousCodePoint(bytes, pos));
  }
  EXPECT_EQ(read, GetParam().code_points);
  std::string written;
  // Only valid rows can come back to their bytes: a malformed piece reads as U+FFFD, which encodes
  // to EF BF BD whatever the bytes were.
  for (char32_t c : GetParam().code_points) AppendUtf8(written, c);
  EXPECT_EQ(written, bytes);
}

// A malformed piece is the longest start of a sequence that could still have become well-formed,
// or else one byte. E2 84 lacks only its last byte and is one piece. C0 can start nothing, so C0
// AF is two. After E0 the next byte must be at least A0, after ED at most 9F, after F0 at least 90
// and after F4 at most 8F, so the overlong, surrogate and too large rows break at once and give
// one replacement a byte. The row that begins with a zero byte states its lengths: 10 bytes, 4
// code points.
INSTANTIATE_TEST_SUITE_P(
    Bytes, Utf8Text,
    ::testing::Values(
        Utf8Case{"empty", "", true, U""}, Utf8Case{"ascii", "plain text", true, U"plain text"},
        Utf8Case{"cyrillic", "Тема", true, U"Тема"},
        Utf8Case{"three_bytes", "\xE2\x84\x96 5", true, U"\u2116 5"},
        Utf8Case{"four_bytes", "\xF0\x9F\x93\x9A", true, U"\U0001F4DA"},
        Utf8Case{"last_of_each_length", "\x7F\xDF\xBF\xEF\xBF\xBF\xF4\x8F\xBF\xBF", true,
                 U"\x7F\u07FF\uFFFF\U0010FFFF"},
        Utf8Case{"first_of_each_length", std::string("\0\xC2\x80\xE0\xA0\x80\xF0\x90\x80\x80", 10),
                 true, std::u32string(U"\0\u0080\u0800\U00010000", 4)},
        Utf8Case{"around_the_surrogates", "\xED\x9F\xBF\xEE\x80\x80", true, U"\uD7FF\uE000"},
        Utf8Case{"a_replacement_character_itself", "a\xEF\xBF\xBD", true, U"a\uFFFD"},
        Utf8Case{"lone_continuation", "a\x80z", false, {U'a', kBad, U'z'}},
        Utf8Case{"bad_continuation", "a\xC3\x28z", false, {U'a', kBad, U'(', U'z'}},
        Utf8Case{"truncated_two_at_end", "abc\xD0", false, {U'a', U'b', U'c', kBad}},
        Utf8Case{"truncated_three_is_one_piece", "\xE2\x84", false, {kBad}},
        Utf8Case{"truncated_four_is_one_piece", "\xF0\x9F\x93z", false, {kBad, U'z'}},
        Utf8Case{"truncated_before_a_letter", "\xD0\xD0\xB0", false, {kBad, U'а'}},
        Utf8Case{"overlong_two", "\xC0\xAF", false, {kBad, kBad}},
        Utf8Case{"overlong_two_c1", "\xC1\xBF", false, {kBad, kBad}},
        Utf8Case{"overlong_three", "\xE0\x80\xAF", false, {kBad, kBad, kBad}},
        Utf8Case{"overlong_four", "\xF0\x80\x80\xAF", false, {kBad, kBad, kBad, kBad}},
        Utf8Case{"high_surrogate", "\xED\xA0\x80", false, {kBad, kBad, kBad}},
        Utf8Case{"low_surrogate", "\xED\xBF\xBF", false, {kBad, kBad, kBad}},
        Utf8Case{"beyond_unicode", "\xF4\x90\x80\x80", false, {kBad, kBad, kBad, kBad}},
        Utf8Case{"lead_beyond_unicode", "\xF5\x80\x80\x80", false, {kBad, kBad, kBad, kBad}},
        Utf8Case{"invalid_lead", "\xFF", false, {kBad}},
        Utf8Case{"invalid_lead_fe", "a\xFE", false, {U'a', kBad}}),
    [](const auto& row) { return std::string(row.param.name); });

struct BackwardsCase {
  const char* name;
  std::string bytes;
  // What PreviousCodePoint reads from the end, last code point first.
  std::u32string code_points;
};
void PrintTo(const BackwardsCase& row, std::ostream* out) { *out << row.name; }

class Utf8Backwards : public ::testing::TestWithParam<BackwardsCase> {};

TEST_P(Utf8Backwards, StepsOverAMalformedByteAlone) {
  const std::string& bytes = GetParam().bytes;
  std::u32string read;
  for (std::size_t pos = bytes.size(); pos > 0;) {
    const std::size_t before = pos;
    read += PreviousCodePoint(bytes, pos);
    // An assertion, because a call that left pos where it was would keep the loop running for
    // ever.
    ASSERT_LT(pos, before);
  }
  EXPECT_EQ(read, GetParam().code_points);
}

// With two continuations too many, the position goes from 5 to 4 to 3, one malformed byte at a
// time, and then to 0, because E2 80 80 is a whole U+2000. In the truncated row the last D0 is
// stepped over alone and the letter before it still reads whole.
INSTANTIATE_TEST_SUITE_P(
    Bytes, Utf8Backwards,
    ::testing::Values(BackwardsCase{"stray_continuation", "a\x80", {kBad, U'a'}},
                      BackwardsCase{"truncated_lead_at_end", "\xD0\xB0\xD0", {kBad, U'а'}},
                      BackwardsCase{"two_continuations_too_many",
                                    "\xE2\x80\x80\x80\x80",
                                    {kBad, kBad, U'\u2000'}},
                      BackwardsCase{"surrogate", "\xED\xA0\x80", {kBad, kBad, kBad}}),
    [](const auto& row) { return std::string(row.param.name); });

// Each row tests two independent functions on the same bytes: count belongs to the first and at to
// the second.
struct CutCase {
  const char* name;
  std::string bytes;
  std::size_t count;            // code points asked for
  std::size_t prefix_length;    // PrefixLength(bytes, count)
  // May lie beyond the end of the bytes.
  std::size_t at;               // a byte offset
  std::size_t character_start;  // CharacterStartAtOrBefore(bytes, at)
};
void PrintTo(const CutCase& row, std::ostream* out) { *out << row.name; }

class Utf8Cut : public ::testing::TestWithParam<CutCase> {};

TEST_P(Utf8Cut, CutsBetweenCharacters) {
  EXPECT_EQ(PrefixLength(GetParam().bytes, GetParam().count), GetParam().prefix_length);
  EXPECT_EQ(CharacterStartAtOrBefore(GetParam().bytes, GetParam().at), GetParam().character_start);
}

// "Тема" is 8 bytes, two a letter: two code points end at byte 4, and offset 3 is inside the
// second letter, which starts at 2. Asking for 5 code points of "ab", or for offset 7 in it, gives
// its size, 2. The malformed piece E2 84 counts as one character, so one code point takes 2 bytes
// and offset 1 goes back to 0.
INSTANTIATE_TEST_SUITE_P(
    Offsets, Utf8Cut,
    ::testing::Values(CutCase{"ascii", "abcdef", 3, 3, 4, 4},
                      CutCase{"cyrillic_inside_a_letter", "Тема", 2, 4, 3, 2},
                      CutCase{"cyrillic_at_a_letter", "Тема", 0, 0, 4, 4},
                      CutCase{"four_bytes_inside", "a\xF0\x9F\x93\x9A", 2, 5, 4, 1},
                      CutCase{"more_than_there_is", "ab", 5, 2, 7, 2},
                      CutCase{"at_the_end", "Тема", 4, 8, 8, 8},
                      CutCase{"malformed_pieces_count_one_each", "\xE2\x84z", 1, 2, 1, 0}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace text
