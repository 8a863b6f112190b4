#pragma once

// What the Unicode module offers the programs: plain C types only (buffers, lengths, code
// points, a callback), so that no C++ object, exception or run-time type crosses between the
// module, which links ICU and the shared C++ runtime, and a program built with its own copy.

#include <stddef.h>
#include <stdint.h>

extern "C" {

// Receives the bytes of a result, in one or more pieces.
using TitlepageTextSink = void (*)(void* context, const char* bytes, size_t length);

// How map_case changes the case of a text.
enum TitlepageCaseMapping { kTitlepageFold = 0, kTitlepageUpper = 1, kTitlepageLower = 2 };

// The character properties has_property answers.
enum TitlepageProperty {
  kTitlepageAlphabetic = 0,
  kTitlepageDigit = 1,
  kTitlepagePunctuation = 2,
  kTitlepageLowercase = 3
};

// The scripts script_of tells apart.
enum TitlepageScript { kTitlepageOtherScript = 0, kTitlepageLatin = 1, kTitlepageCyrillic = 2 };

// The single-byte code pages from_code_page reads.
enum TitlepageCodePage { kTitlepageWindows1251 = 0, kTitlepageKoi8R = 1, kTitlepageIbm866 = 2 };

// The results of from_code_page.
enum TitlepageConversion {
  kTitlepageConverted = 0,
  kTitlepageUnmappedByte = 1,
  kTitlepageNoConverter = 2
};

struct TitlepageUnicodeFunctions {
  int version;
  size_t size;
  // The UTF-8 text mapped as mapping says (upper and lower case by locale, an ICU locale id,
  // or the process's default locale when null), given to sink; malformed bytes become U+FFFD.
  void (*map_case)(int mapping, const char* locale, const char* text, size_t length,
                   TitlepageTextSink sink, void* context);
  // 1 when the code point has the property, else 0.
  int (*has_property)(int property, int32_t code_point);
  // The title-case form of the code point.
  int32_t (*to_title)(int32_t code_point);
  // The script of the code point, as TitlepageScript.
  int (*script_of)(int32_t code_point);
  // The bytes in the code page (a TitlepageCodePage) as UTF-16 units (one per byte) into units,
  // which holds length; *written their count. A TitlepageConversion.
  int (*from_code_page)(int code_page, const char* bytes, size_t length, uint16_t* units,
                        size_t* written);
  // The name of the charset the bytes are in, as a detector made for it (uchardet) tells it
  // ("WINDOWS-1251", "KOI8-R", "IBM866", "UTF-8", …), into name (capacity bytes with its
  // terminating zero); its length, 0 when the detector cannot tell.
  size_t (*detect_charset)(const char* bytes, size_t length, char* name, size_t capacity);
};

}  // extern "C"

// Program and module come from one build; the version and the size guard against a module
// left over from another one.
inline constexpr int kTitlepageUnicodeVersion = 2;
// The name of the module's one exported function, which returns its functions.
inline constexpr const char* kTitlepageUnicodeEntry = "titlepage_unicode_module";
