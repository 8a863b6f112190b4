#pragma once

// The Unicode character data and case mappings of the programs. ICU serves them from a module
// of its own, loaded at the first call that needs it, so that a command whose texts are ASCII
// and Russian never loads ICU. A program whose module is missing says so in one Russian line
// on its error stream and ends with exit code 1 at that call.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace unicodemodule {

// Where case is mapped the Russian way, or the way of the process's locale.
enum class CaseLocale { kRussian, kProcessDefault };

// The full case folding of the UTF-8 text (malformed bytes become U+FFFD).
std::string FoldCase(std::string_view text);
// The folding of a name that compares case-insensitively (property, file or extension):
// FoldName("Тема") == FoldName("тЕМА"). A name that is not valid UTF-8 is kept as it is, so
// that distinct invalid names stay distinct.
std::string FoldName(std::string_view text);
// The text in upper case (malformed bytes become U+FFFD).
std::string ToUpper(std::string_view text, CaseLocale locale);
// The text in lower case (malformed bytes become U+FFFD).
std::string ToLower(std::string_view text, CaseLocale locale);

// The case mappings above.
enum class CaseMapping { kFold, kUpper, kLower };
// The mapping always by ICU: what the shortcuts of the functions above, which serve ASCII and
// Russian text without loading the module, must agree with.
std::string MapCaseByModule(CaseMapping mapping, CaseLocale locale, std::string_view text);

// The character properties of a code point (false for a negative one).
bool IsAlphabetic(std::int32_t code_point);
bool IsDigit(std::int32_t code_point);
bool IsPunctuation(std::int32_t code_point);
bool IsLowercase(std::int32_t code_point);
// The title-case form of the code point.
std::int32_t ToTitle(std::int32_t code_point);

// What IsAlphabetic, IsDigit and ToTitle answer, always by ICU: what their shortcuts, which
// serve ASCII and Russian letters without loading the module, must agree with.
struct CharacterFacts {
  bool alphabetic = false;
  bool digit = false;
  std::int32_t title = 0;
};
CharacterFacts CharacterFactsByModule(std::int32_t code_point);

// The scripts ScriptOf tells apart.
enum class Script { kOther, kLatin, kCyrillic };
// The script of the code point.
Script ScriptOf(std::int32_t code_point);

// The single-byte code pages of Russian text that FromCodePage reads.
enum class CodePage { kWindows1251, kKoi8R, kIbm866 };

// The bytes in the code page as UTF-16, one unit a byte; nothing when a byte is one the code
// page leaves unused.
std::optional<std::u16string> FromCodePage(CodePage page, std::string_view bytes);

// The charset the bytes are in as a detector made for it (uchardet) tells it: "UTF-8",
// "WINDOWS-1251", "KOI8-R", "IBM866", "ISO-8859-5", …; empty when it cannot tell. A guess
// from letter statistics: short texts may be guessed wrong.
std::string DetectCharset(std::string_view bytes);

}  // namespace unicodemodule
