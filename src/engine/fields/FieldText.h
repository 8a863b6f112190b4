#pragma once

// The text that a DOCPROPERTY field shows for a property value: the value rendered as Word
// renders it, the case switches applied, and made safe for XML.

#include <optional>
#include <string>
#include <string_view>

#include "engine/fields/FieldInstruction.h"
#include "word/PropertyValue.h"

namespace engine {

enum class TextCase { kUpper, kLower, kFirstCap, kCaps };

// A value as a field shows it: text as it is, integers in decimal, reals with 15 significant
// digits and the decimal comma ("1,1"), booleans "Y"/"N", dates by the \@ picture or else in
// the short form "11.06.2019", an empty value as "". A picture has no effect on other types.
std::string RenderFieldValue(const word::PropertyValue& value,
                             const std::optional<std::string>& date_picture);

// Changes the case of UTF-8 text by Unicode rules (Cyrillic included): Upper and Lower map
// every letter; FirstCap capitalises the first letter of the text, Caps the first letter of
// every word (a letter that follows neither a letter, a digit nor an apostrophe). FirstCap
// and Caps leave the other letters as they are.
std::string ChangeCase(std::string_view text, TextCase text_case);

// Text that XML can hold, with line breaks in one form: CR LF, CR, LF and the vertical tab
// (Word's manual line break) become "\n"; tabs stay; every other control character, and
// U+FFFE/U+FFFF, is dropped; bytes that are not UTF-8 become U+FFFD.
std::string CleanFieldText(std::string_view text);

// The complete result text of a DOCPROPERTY field for a value: rendered, cleaned, and with
// the instruction's case switches applied in the order written.
std::string FieldResultText(const word::PropertyValue& value, const FieldInstruction& instruction);

}  // namespace engine
