#pragma once

// Conversions between the text a value element of docProps/custom.xml holds and
// word::PropertyValue, per value type (the element's local name: "lpwstr", "i4", "r8",
// "bool", "filetime", …).

#include <optional>
#include <string>
#include <string_view>

#include "word/PropertyValue.h"

namespace engine {

enum class StoredKind { kText, kInteger, kReal, kBoolean, kDate, kUnknown };

// The kind of a value type; kUnknown for vectors, blobs, clsids and anything else.
StoredKind KindOfType(std::string_view type);

// How a message names the value type: "текст", "целое число", … ("тип NAME" for others).
std::string TypeDescription(std::string_view type);

// The value type Word's type code (word::PropertyType) stands for, or "" for an unknown code.
std::string_view TypeOfCode(int type_code);

// The value the stored text of type means; nullopt when it does not parse as that type.
// Text is returned as it stands (escapes are the caller's business).
std::optional<word::PropertyValue> ParseStoredValue(std::string_view type, std::string_view text);

// The text to store for value in a property of type, or nullopt when the value does not fit
// the type: the value converted as word::ValueOfKind converts it (text for a typed property
// read the way a user writes it), in the stored form of the type.
std::optional<std::string> StoredTextFor(std::string_view type, const word::PropertyValue& value);

// A date as stored in a filetime: "2019-06-11T10:00:00Z".
std::string FormatStoredDate(const word::DateTime& date);

}  // namespace engine
