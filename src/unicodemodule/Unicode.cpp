/*
 * Answers questions about case, character properties, scripts and charsets through a table of C
 * functions from a separately loaded module. Case mapping and several character queries first try
 * a shortcut for ASCII and the Cyrillic letters U+0400..U+045F, and go to the module only when it
 * does not apply. Module() loads and checks the table once, and a failed load ends the process, so
 * its callers need no error path. Results come back through plain buffers or the AppendTo callback
 * and become C++ strings on this side.
 */
#include "unicodemodule/Unicode.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include "text/Ascii.h"
#include "text/Utf8.h"
#include "unicodemodule/ModuleAbi.h"
#include "unicodemodule/ProgramFolder.h"

namespace unicodemodule {
namespace {

// reason may be null, as dlerror gives null when it has no error to report. _Exit runs no static
// destructors or exit handlers, which suits a failure in the middle of initialising the static in
// Module().
[[noreturn]] void FailToLoad(const std::string& path, const char* reason) {
  const std::string line = "Не удалось загрузить модуль Юникода " + path + ": " +
                           (reason == nullptr ? "неизвестная ошибка" : reason) +
                           ". Переустановите программу.\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  std::_Exit(1);
}

const TitlepageUnicodeFunctions* Load() {
  const std::string folder = ProgramFolder();
  if (folder.empty()) FailToLoad(TITLEPAGE_UNICODE_MODULE, "папка программы не найдена");
  // A name with a slash makes dlopen take it as a path and not search the library folders.
  // RTLD_NOW resolves all functions at once, so a missing dependency shows up here and not at some
  // later call.
  const std::string path = folder + "/" + TITLEPAGE_UNICODE_MODULE;
  // Never unloaded: ICU keeps its data mapped until the program ends.
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) FailToLoad(path, ::dlerror());
  using Entry = const TitlepageUnicodeFunctions* (*)();
  auto entry = reinterpret_cast<Entry>(::dlsym(module, kTitlepageUnicodeEntry));
  const TitlepageUnicodeFunctions* functions = entry == nullptr ? nullptr : entry();
  // The order matters: version and size are the first members, and the test stops at the first
  // mismatch, so a shorter table from another build is refused before its later members are read.
  if (functions == nullptr || functions->version != kTitlepageUnicodeVersion ||
      functions->size != sizeof(TitlepageUnicodeFunctions) || functions->map_case == nullptr ||
      functions->has_property == nullptr || functions->to_title == nullptr ||
      functions->script_of == nullptr || functions->from_code_page == nullptr ||
      functions->detect_charset == nullptr) {
    FailToLoad(path, "модуль другой сборки программы");
  }
  return functions;
}

// The module's functions, loaded once at the first call (thread-safe).
const TitlepageUnicodeFunctions& Module() {
  static const TitlepageUnicodeFunctions* const functions = Load();
  return *functions;
}

// context is the std::string that MapCase passes along; appending lets the result arrive in
// several pieces.
void AppendTo(void* context, const char* bytes, std::size_t length) {
  static_cast<std::string*>(context)->append(bytes, length);
}

std::string MapCase(int mapping, const char* locale, std::string_view text) {
  std::string out;
  Module().map_case(mapping, locale, text.data(), text.size(), AppendTo, &out);
  return out;
}

// Null makes the module use ICU's default locale.
const char* LocaleId(CaseLocale locale) {
  return locale == CaseLocale::kRussian ? "ru_RU" : nullptr;
}

// Whether a shortcut may map ASCII i and I, whose case some locales (Turkish) map otherwise.
enum class DottedI { kMapped, kLeftToTheLocale };

// The text mapped as mapping says when it holds only ASCII and the Cyrillic letters
// U+0400..U+045F, whose case maps one to one in every locale; nothing otherwise.
std::optional<std::string> MapCaseOfRussian(std::string_view text, int mapping, DottedI dotted_i) {
  // Works in place on a copy, as every mapping here keeps the byte length. When a character does
  // not fit, the half-mapped copy is dropped and the caller starts again from text.
  std::string out(text);
  // Folding shares the lower-case path, since these letters fold to their lower-case forms.
  const bool upper = mapping == kTitlepageUpper;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto byte = static_cast<unsigned char>(out[i]);
    if (byte < 0x80) {
      // In Turkish the upper case of "i" is "İ", not "I", so such a text must go to ICU.
      if ((byte == 'i' || byte == 'I') && dotted_i == DottedI::kLeftToTheLocale) {
        return std::nullopt;
      }
      out[i] = upper ? text::AsciiUpper(out[i]) : text::AsciiLower(out[i]);
      continue;
    }
    // The letters of this range are two bytes each way, D0 or D1 and one continuation byte:
    // mapped in place, without a decoder's call, as names are compared all along a command.
    if ((byte != 0xD0 && byte != 0xD1) || i + 1 == out.size()) return std::nullopt;
    const auto next = static_cast<unsigned char>(out[i + 1]);
    // A lead byte without a continuation byte is malformed; the module turns it into U+FFFD.
    if (next < 0x80 || next > 0xBF) return std::nullopt;
    // «Р» is D0 A0: 0x10 << 6 | 0x20 = 0x420. In lower case it is 0x440, written back as D1 80, so
    // the lead byte can change as well as the second one.
    const unsigned code_point = ((byte & 0x1Fu) << 6) | (next & 0x3Fu);
    // D1 can also lead to letters past the range: D1 A0 is U+0460.
    if (code_point > 0x45F) return std::nullopt;
    unsigned mapped = code_point;
    // The conditions test code_point, not mapped, so at most one of the four applies. A letter
    // already in the wanted case matches none and stays as it is.
    if (!upper && code_point <= 0x40F) mapped = code_point + 0x50;                         // Ѐ..Џ
    if (!upper && code_point >= 0x410 && code_point <= 0x42F) mapped = code_point + 0x20;  // А..Я
    if (upper && code_point >= 0x430 && code_point <= 0x44F) mapped = code_point - 0x20;   // а..я
    if (upper && code_point >= 0x450) mapped = code_point - 0x50;                          // ѐ..џ
    out[i] = static_cast<char>(0xC0 | (mapped >> 6));
    out[i + 1] = static_cast<char>(0x80 | (mapped & 0x3F));
    // Steps over the continuation byte, which is already mapped.
    ++i;
  }
  return out;
}

std::string MapCaseQuickly(int mapping, CaseLocale locale, std::string_view text) {
  // Folding and the Russian locale map i and I as ASCII does.
  const DottedI dotted_i = mapping == kTitlepageFold || locale == CaseLocale::kRussian
                               ? DottedI::kMapped
                               : DottedI::kLeftToTheLocale;
  // A single character outside the shortcut sends the whole text to the module.
  if (std::optional<std::string> mapped = MapCaseOfRussian(text, mapping, dotted_i)) {
    return std::move(*mapped);
  }
  return MapCase(mapping, mapping == kTitlepageFold ? nullptr : LocaleId(locale), text);
}

// ASCII and the Cyrillic letters U+0400..U+045F, whose properties the shortcuts know.
bool IsAsciiOrRussian(std::int32_t code_point) {
  // Without the lower bound a negative value would pass for ASCII.
  return (code_point >= 0 && code_point < 0x80) || (code_point >= 0x400 && code_point <= 0x45F);
}

}  // namespace

std::string FoldCase(std::string_view text) {
  return MapCaseQuickly(kTitlepageFold, CaseLocale::kProcessDefault, text);
}

std::string FoldName(std::string_view text) {
  bool ascii = true;
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) return text::ToAsciiLower(text);
  // Must come before folding, which would turn the distinct names "\xFF" and "\xFE" into the same
  // U+FFFD.
  if (!text::IsValidUtf8(text)) return std::string(text);
  return FoldCase(text);
}

std::string ToUpper(std::string_view text, CaseLocale locale) {
  return MapCaseQuickly(kTitlepageUpper, locale, text);
}

std::string ToLower(std::string_view text, CaseLocale locale) {
  return MapCaseQuickly(kTitlepageLower, locale, text);
}

// Goes straight to MapCase, past the shortcut, so its result can be compared with that of the
// functions above.
std::string MapCaseByModule(CaseMapping mapping, CaseLocale locale, std::string_view text) {
  const int kind = mapping == CaseMapping::kFold    ? kTitlepageFold
                   : mapping == CaseMapping::kUpper ? kTitlepageUpper
                                                    : kTitlepageLower;
  return MapCase(kind, kind == kTitlepageFold ? nullptr : LocaleId(locale), text);
}

bool IsAlphabetic(std::int32_t code_point) {
  if (IsAsciiOrRussian(code_point)) {
    // Every code point in U+0400..U+045F is a letter, so only ASCII needs its ranges tested.
    return code_point >= 0x400 || (code_point >= 'a' && code_point <= 'z') ||
           (code_point >= 'A' && code_point <= 'Z');
  }
  return code_point >= 0 && Module().has_property(kTitlepageAlphabetic, code_point) != 0;
}

bool IsDigit(std::int32_t code_point) {
  // The Cyrillic part of the range holds no digits, which leaves 0 to 9.
  if (IsAsciiOrRussian(code_point)) return code_point >= '0' && code_point <= '9';
  return code_point >= 0 && Module().has_property(kTitlepageDigit, code_point) != 0;
}

// Has no shortcut: even an ASCII character loads the module. The same holds for IsLowercase.
bool IsPunctuation(std::int32_t code_point) {
  return code_point >= 0 && Module().has_property(kTitlepagePunctuation, code_point) != 0;
}

bool IsLowercase(std::int32_t code_point) {
  return code_point >= 0 && Module().has_property(kTitlepageLowercase, code_point) != 0;
}

// For the letters mapped here the title-case form is the upper-case one: ё, 0x451 - 0x50, gives Ё,
// 0x401.
std::int32_t ToTitle(std::int32_t code_point) {
  if (code_point >= 'a' && code_point <= 'z') {
    return text::AsciiUpper(static_cast<char>(code_point));
  }
  if (code_point >= 0x430 && code_point <= 0x44F) return code_point - 0x20;  // а..я
  if (code_point >= 0x450 && code_point <= 0x45F) return code_point - 0x50;  // ѐ..џ
  // What is left of the range, such as capitals, digits and signs, is its own title-case form.
  if (IsAsciiOrRussian(code_point)) return code_point;
  return Module().to_title(code_point);
}

CharacterFacts CharacterFactsByModule(std::int32_t code_point) {
  const TitlepageUnicodeFunctions& module = Module();
  return CharacterFacts{module.has_property(kTitlepageAlphabetic, code_point) != 0,
                        module.has_property(kTitlepageDigit, code_point) != 0,
                        module.to_title(code_point)};
}

Script ScriptOf(std::int32_t code_point) {
  switch (Module().script_of(code_point)) {
    case kTitlepageLatin:
      return Script::kLatin;
    case kTitlepageCyrillic:
      return Script::kCyrillic;
    default:
      return Script::kOther;
  }
}

std::optional<std::u16string> FromCodePage(CodePage page, std::string_view bytes) {
  const int code_page = page == CodePage::kWindows1251 ? kTitlepageWindows1251
                        : page == CodePage::kKoi8R     ? kTitlepageKoi8R
                                                       : kTitlepageIbm866;
  // The module needs room for one unit per byte; resize then cuts the string to the count it
  // reports.
  std::u16string units(bytes.size(), u'\0');
  std::size_t written = 0;
  const int result =
      Module().from_code_page(code_page, bytes.data(), bytes.size(),
                              reinterpret_cast<std::uint16_t*>(units.data()), &written);
  // A byte without a mapping and a missing converter both end here, and the caller cannot tell
  // them apart.
  if (result != kTitlepageConverted) return std::nullopt;
  units.resize(written);
  return units;
}

std::string DetectCharset(std::string_view bytes) {
  char name[64];
  // The name may have up to 63 characters beside its terminating zero. A length of 0 gives an
  // empty string.
  const std::size_t length = Module().detect_charset(bytes.data(), bytes.size(), name, sizeof name);
  return std::string(name, length);
}

}  // namespace unicodemodule
