// UTF-16 validation (every part the engine parses goes through it) and case folding (how
// property names compare).

#include <cstdint>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "engine/core/UnicodeText.h"
#include "text/Utf8.h"
#include "unicodemodule/Unicode.h"

namespace engine {
namespace {

// Checks the engine's UTF-16 validator and the case functions of unicodemodule. A validation row
// holds code units, which Bytes lays out in both byte orders, so one table serves the validator's
// two modes. Strings of odd length, which whole units cannot make, have a test of their own. The
// case tests compare folded names with each other, then run the public functions beside their
// ByModule counterparts, character by character and over the joined text, and end with literal
// answers.
struct Utf16Case {
  const char* name;
  std::u16string units;
  bool valid;
};
void PrintTo(const Utf16Case& row, std::ostream* out) { *out << row.name; }

// Splits units by arithmetic, not by copying memory, so the result does not depend on the byte
// order of the machine running the test. The unit 0x0422 gives the bytes 04 22 in big-endian order
// and 22 04 in little-endian order.
std::string Bytes(std::u16string_view units, ByteOrder order) {
  std::string bytes;
  for (char16_t unit : units) {
    const char high = static_cast<char>(unit >> 8);
    const char low = static_cast<char>(unit & 0xFF);
    // Braces make a string of these two bytes, zeros included; parentheses would mean a count and
    // a fill character.
    bytes += order == ByteOrder::kBigEndian ? std::string{high, low} : std::string{low, high};
  }
  return bytes;
}

class Utf16Validation : public ::testing::TestWithParam<Utf16Case> {};

TEST_P(Utf16Validation, AcceptsExactlyWellFormedText) {
  for (ByteOrder order : {ByteOrder::kLittleEndian, ByteOrder::kBigEndian}) {
    EXPECT_EQ(IsValidUtf16(Bytes(GetParam().units, order), order), GetParam().valid);
  }
}

// A hex escape takes in every hex digit after it, so the letter following a surrogate here is z: a
// letter from a to f would become part of the escape. In the low-byte row the units are 0x00D8 and
// 0x00DC, where D8 and DC must not count as surrogates because they are not the high byte.
INSTANTIATE_TEST_SUITE_P(
    Units, Utf16Validation,
    ::testing::Values(Utf16Case{"empty", u"", true},
                      Utf16Case{"bom_and_ascii", u"\uFEFF<a/>", true},
                      Utf16Case{"cyrillic", u"Тема", true},
                      Utf16Case{"surrogate_pair", u"a\xD83D\xDCDAz", true},
                      Utf16Case{"units_like_surrogates_in_the_low_byte", u"\x00D8\x00DC", true},
                      Utf16Case{"lone_high_surrogate", u"a\xD800z", false},
                      Utf16Case{"high_surrogate_at_the_end", u"ab\xDBFF", false},
                      Utf16Case{"lone_low_surrogate", u"a\xDC00z", false},
                      Utf16Case{"pair_the_wrong_way_round", u"\xDCDA\xD83D", false},
                      Utf16Case{"two_high_surrogates", u"\xD800\xD800\xDC00", false}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(Utf16Validation, RefusesAHalfUnit) {
  // The explicit length keeps the embedded zero, at which a plain C string would end. The first
  // two bytes make a whole unit and the third is left over.
  EXPECT_FALSE(IsValidUtf16(std::string("a\0b", 3), ByteOrder::kLittleEndian));
  EXPECT_FALSE(IsValidUtf16(std::string("\0a\0", 3), ByteOrder::kBigEndian));
}

TEST(CaseFolding, MatchesWhatWordTreatsAsEqual) {
  EXPECT_EQ(unicodemodule::FoldName("ТЕМА"), unicodemodule::FoldName("тема"));
  EXPECT_EQ(unicodemodule::FoldName("Ёж"), unicodemodule::FoldName("ёЖ"));
  // ß folds to two letters, so names of different length can be equal.
  EXPECT_EQ(unicodemodule::FoldName("STRASSE"), unicodemodule::FoldName("straße"));
  EXPECT_EQ(unicodemodule::FoldName("Text Property"), "text property");
  EXPECT_NE(unicodemodule::FoldName("тема"), unicodemodule::FoldName("темa"))
      << "a Latin a is not a Cyrillic а";
  EXPECT_NE(unicodemodule::FoldName("a\xFF"), unicodemodule::FoldName("a\xFE"))
      << "distinct invalid bytes stay distinct";
}

// ASCII and Russian text has its case mapped, and its letters and digits told, without ICU:
// every character of those ranges, and its neighbours outside them, must come out as ICU has
// it, in either locale.
TEST(CaseMapping, TheShortcutForRussianTextAgreesWithIcu) {
  using unicodemodule::CaseLocale;
  using unicodemodule::CaseMapping;
  // Folding takes no locale here, so both rounds of the locale loop expect the same folded text
  // from the module.
  const auto quick = [](CaseMapping mapping, CaseLocale locale, std::string_view text) {
    if (mapping == CaseMapping::kFold) return unicodemodule::FoldCase(text);
    if (mapping == CaseMapping::kUpper) return unicodemodule::ToUpper(text, locale);
    return unicodemodule::ToLower(text, locale);
  };
  std::string every;
  for (const auto& [first, last] :
       {std::pair<char32_t, char32_t>{0x01, 0x7F}, {0xC0, 0xDF}, {0x3F0, 0x48F}}) {
    for (char32_t c = first; c <= last; ++c) text::AppendUtf8(every, c);
  }
  for (const CaseMapping mapping : {CaseMapping::kFold, CaseMapping::kUpper, CaseMapping::kLower}) {
    for (const CaseLocale locale : {CaseLocale::kRussian, CaseLocale::kProcessDefault}) {
      SCOPED_TRACE(static_cast<int>(mapping) * 10 + static_cast<int>(locale));
      // NextCodePoint moves the position past one character, which is why the loop has no step of
      // its own; start and at then bound that character's bytes.
      for (std::size_t at = 0; at < every.size();) {
        const std::size_t start = at;
        text::NextCodePoint(every, at);
        const std::string one = every.substr(start, at - start);
        EXPECT_EQ(quick(mapping, locale, one), unicodemodule::MapCaseByModule(mapping, locale, one))
            << one;
      }
      // The joined text goes through in one call as well, so characters are also mapped with
      // others around them.
      EXPECT_EQ(quick(mapping, locale, every),
                unicodemodule::MapCaseByModule(mapping, locale, every));
    }
  }
  // This range starts at zero, which the text built above leaves out.
  for (std::int32_t c = 0; c <= 0x4FF; ++c) {
    const unicodemodule::CharacterFacts facts = unicodemodule::CharacterFactsByModule(c);
    EXPECT_EQ(unicodemodule::IsAlphabetic(c), facts.alphabetic) << "U+" << std::hex << c;
    EXPECT_EQ(unicodemodule::IsDigit(c), facts.digit) << "U+" << std::hex << c;
    EXPECT_EQ(unicodemodule::ToTitle(c), facts.title) << "U+" << std::hex << c;
  }
  // Literal answers, which do not depend on what the module returns.
  EXPECT_TRUE(unicodemodule::IsAlphabetic(U'ё'));
  EXPECT_EQ(unicodemodule::ToTitle(U'ё'), U'Ё');
  EXPECT_EQ(unicodemodule::FoldCase("ЀЁЏАЯабя Zz"), "ѐёџаяабя zz");
  EXPECT_EQ(unicodemodule::ToUpper("ѐёџаяАБЯ zZ", CaseLocale::kRussian), "ЀЁЏАЯАБЯ ZZ");
  EXPECT_EQ(unicodemodule::ToLower("ЁЖ Iван", CaseLocale::kProcessDefault), "ёж iван");
  EXPECT_EQ(unicodemodule::FoldCase("ТЕМА ß"), "тема ss") << "ß leaves the shortcut";
}

}  // namespace
}  // namespace engine
