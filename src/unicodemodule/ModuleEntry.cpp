// The Unicode module: the ICU calls of the programs, behind the plain C functions of
// ModuleAbi.h. Nothing but the entry is exported.

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>
#include <unicode/uscript.h>

#include <memory>
#include <string>

#include "unicodemodule/ModuleAbi.h"

namespace {

// Works on the whole text as UTF-16, since a mapping can change its length: ß becomes SS in upper
// case. The result lives only until this function returns, so the sink must copy the bytes during
// its call.
void MapCase(int mapping, const char* locale, const char* text, size_t length,
             TitlepageTextSink sink, void* context) {
  icu::UnicodeString unicode =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text, static_cast<int32_t>(length)));
  const icu::Locale place = locale == nullptr ? icu::Locale::getDefault() : icu::Locale(locale);
  switch (mapping) {
    case kTitlepageUpper:
      unicode.toUpper(place);
      break;
    case kTitlepageLower:
      unicode.toLower(place);
      break;
    // Takes kTitlepageFold and any unknown value. Folding does not use the locale.
    default:
      unicode.foldCase(U_FOLD_CASE_DEFAULT);
      break;
  }
  std::string out;
  unicode.toUTF8String(out);
  sink(context, out.data(), out.size());
}

// An unknown property is answered with 0, like a property the code point lacks.
int HasProperty(int property, int32_t code_point) {
  switch (property) {
    case kTitlepageAlphabetic:
      return u_isalpha(code_point) ? 1 : 0;
    case kTitlepageDigit:
      return u_isdigit(code_point) ? 1 : 0;
    case kTitlepagePunctuation:
      return u_ispunct(code_point) ? 1 : 0;
    case kTitlepageLowercase:
      return u_islower(code_point) ? 1 : 0;
    default:
      return 0;
  }
}

int32_t ToTitle(int32_t code_point) { return u_totitle(code_point); }

int ScriptOf(int32_t code_point) {
  UErrorCode status = U_ZERO_ERROR;
  const UScriptCode script = uscript_getScript(code_point, &status);
  // The status needs no check: for an invalid code point ICU returns a script code that is neither
  // of these two, so the answer is kTitlepageOtherScript.
  if (script == USCRIPT_LATIN) return kTitlepageLatin;
  if (script == USCRIPT_CYRILLIC) return kTitlepageCyrillic;
  return kTitlepageOtherScript;
}

int FromWindows1251(const char* bytes, size_t length, uint16_t* units, size_t* written) {
  *written = 0;
  UErrorCode status = U_ZERO_ERROR;
  // The smart pointer closes the converter on every return path below.
  const std::unique_ptr<UConverter, decltype(&ucnv_close)> converter(
      ucnv_open("windows-1251", &status), ucnv_close);
  if (U_FAILURE(status)) return kTitlepageNoConverter;
  // By default ICU replaces a byte it cannot map with a substitute character. The stop callback
  // makes it an error instead, so the caller learns of it.
  ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                      &status);
  // One more unit than bytes, for the terminating zero ICU writes when there is room.
  std::u16string buffer(length + 1, u'\0');
  const int32_t count =
      ucnv_toUChars(converter.get(), buffer.data(), static_cast<int32_t>(buffer.size()), bytes,
                    static_cast<int32_t>(length), &status);
  // ICU functions do nothing when status already holds a failure, so this one check also covers
  // setting the callback. The caller's array holds only length units, and a larger count must not
  // reach the copy below.
  if (U_FAILURE(status) || count < 0 || static_cast<size_t>(count) > length) {
    return kTitlepageUnmappedByte;
  }
  // Copies only the converted units, without the terminating zero.
  for (int32_t i = 0; i < count; ++i) units[i] = buffer[static_cast<size_t>(i)];
  *written = static_cast<size_t>(count);
  return kTitlepageConverted;
}

// The initialisers follow the field order of the struct. The version and size are those this
// module was built with, for the program to compare with its own.
const TitlepageUnicodeFunctions kFunctions{kTitlepageUnicodeVersion,
                                           sizeof(TitlepageUnicodeFunctions),
                                           MapCase,
                                           HasProperty,
                                           ToTitle,
                                           ScriptOf,
                                           FromWindows1251};

}  // namespace

// C linkage keeps the name unmangled, so dlsym can find it; it must stay equal to
// kTitlepageUnicodeEntry. The returned table is constant and valid while the module is loaded.
extern "C" __attribute__((visibility("default"))) const TitlepageUnicodeFunctions*
titlepage_unicode_module() {
  return &kFunctions;
}
