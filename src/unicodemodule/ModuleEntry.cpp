// The Unicode module: the ICU calls of the programs, behind the plain C functions of
// ModuleAbi.h. Nothing but the entry is exported.

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>
#include <unicode/uscript.h>

#include <uchardet/uchardet.h>

#include <cstring>
#include <memory>
#include <string>

#include "unicodemodule/ModuleAbi.h"

namespace {

// Calls sink once, before returning, with bytes that live only during that call, so the sink must
// copy them. The result can differ in length from the input ("ß" in upper case is "SS"), hence a
// sink and not a buffer sized by the caller.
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
    // Folding takes no locale; a mapping value not listed above folds too.
    default:
      unicode.foldCase(U_FOLD_CASE_DEFAULT);
      break;
  }
  std::string out;
  unicode.toUTF8String(out);
  sink(context, out.data(), out.size());
}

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

// When the lookup fails, ICU returns neither of the two scripts compared here, so the result is
// kTitlepageOtherScript without a look at the status.
int ScriptOf(int32_t code_point) {
  UErrorCode status = U_ZERO_ERROR;
  const UScriptCode script = uscript_getScript(code_point, &status);
  if (script == USCRIPT_LATIN) return kTitlepageLatin;
  if (script == USCRIPT_CYRILLIC) return kTitlepageCyrillic;
  return kTitlepageOtherScript;
}

const char* ConverterName(int code_page) {
  switch (code_page) {
    case kTitlepageWindows1251:
      return "windows-1251";
    case kTitlepageKoi8R:
      return "KOI8-R";
    case kTitlepageIbm866:
      return "ibm-866";
    default:
      return nullptr;
  }
}

// On every failure *written is 0 and units is left untouched, since the conversion goes into a
// buffer of its own first.
int FromCodePage(int code_page, const char* bytes, size_t length, uint16_t* units,
                 size_t* written) {
  *written = 0;
  const char* name = ConverterName(code_page);
  if (name == nullptr) return kTitlepageNoConverter;
  UErrorCode status = U_ZERO_ERROR;
  const std::unique_ptr<UConverter, decltype(&ucnv_close)> converter(ucnv_open(name, &status),
                                                                     ucnv_close);
  if (U_FAILURE(status)) return kTitlepageNoConverter;
  // By default ICU puts a substitute character for a byte it cannot map. Stopping makes the
  // conversion fail instead, so the caller learns of it.
  ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  // One more unit than bytes, for the terminating zero ICU writes when there is room.
  std::u16string buffer(length + 1, u'\0');
  const int32_t count =
      ucnv_toUChars(converter.get(), buffer.data(), static_cast<int32_t>(buffer.size()), bytes,
                    static_cast<int32_t>(length), &status);
  // The bound on count keeps the copy below inside units, which holds only length.
  if (U_FAILURE(status) || count < 0 || static_cast<size_t>(count) > length) {
    return kTitlepageUnmappedByte;
  }
  // Copied one by one because char16_t and uint16_t are distinct types.
  for (int32_t i = 0; i < count; ++i) units[i] = buffer[static_cast<size_t>(i)];
  *written = static_cast<size_t>(count);
  return kTitlepageConverted;
}

size_t DetectCharset(const char* bytes, size_t length, char* name, size_t capacity) {
  if (capacity == 0) return 0;
  // From here on, a result of 0 leaves an empty, terminated string in name.
  name[0] = '\0';
  const std::unique_ptr<uchardet, decltype(&uchardet_delete)> detector(uchardet_new(),
                                                                       uchardet_delete);
  if (!detector || uchardet_handle_data(detector.get(), bytes, length) != 0) return 0;
  // The detector settles its answer when the data ends, so this must come before the charset is
  // asked for.
  uchardet_data_end(detector.get());
  const char* found = uchardet_get_charset(detector.get());
  const size_t found_length = found == nullptr ? 0 : std::strlen(found);
  // The terminating zero needs room too: "KOI8-R" has 6 bytes and needs a capacity of 7. A longer
  // name counts as not found and is never cut.
  if (found_length == 0 || found_length >= capacity) return 0;
  std::memcpy(name, found, found_length + 1);
  return found_length;
}

// The values are matched by position and must follow the member order of the struct. A changed
// signature leaves the size as it is, so only a new version number tells such builds apart.
const TitlepageUnicodeFunctions kFunctions{kTitlepageUnicodeVersion,
                                           sizeof(TitlepageUnicodeFunctions),
                                           MapCase,
                                           HasProperty,
                                           ToTitle,
                                           ScriptOf,
                                           FromCodePage,
                                           DetectCharset};

}  // namespace

// C linkage keeps the name unmangled, so that dlsym finds it by kTitlepageUnicodeEntry. The table
// is static: the caller must not free it.
extern "C" __attribute__((visibility("default"))) const TitlepageUnicodeFunctions*
titlepage_unicode_module() {
  return &kFunctions;
}
