/*
 * Moves property values between a word::Document and a PropertyTable, reducing the document's
 * Result objects to plain bools or values. Reading can also write: when a lookup fails, GetDocProp
 * falls back on AddDocProp, so LoadDocProps may change the document it loads from.
 */
#include "props/DocProps.h"

#include <string>

namespace props {

bool SetDocProp(word::Document* document, std::string_view key, const word::PropertyValue& value) {
  if (document == nullptr) return false;
  return document->SetCustomProperty(key, value).has_value();
}

bool AddDocProp(word::Document* document, std::string_view key, int type_code,
                const word::PropertyValue& value) {
  if (document == nullptr) return false;
  return document->AddCustomProperty(key, word::LinkToContent::kNo, type_code, value).has_value();
}

word::PropertyValue GetDocProp(word::Document* document, std::string_view key, int type_code,
                               const word::PropertyValue& default_value) {
  if (document != nullptr) {
    word::Result<word::PropertyValue> value = document->GetCustomProperty(key);
    if (value) return *std::move(value);
  }
  // A null document arrives here too: AddDocProp then returns false and the caller gets empty
  // text, not the default.
  if (AddDocProp(document, key, type_code, default_value)) return default_value;
  return std::string();
}

bool LoadDocProps(word::Document* document, PropertyTable& table) {
  if (document == nullptr) return false;
  constexpr int kTextType = static_cast<int>(word::PropertyType::kString);
  // Assigns by index, so PropValues must already have its 30 elements, as BuildPropertyTable
  // leaves it.
  for (std::size_t i = 0; i < static_cast<std::size_t>(kPropCount); ++i) {
    table.PropValues[i] =
        GetDocProp(document, table.PropNames[i], kTextType, table.PropDefaults[i]);
  }
  return true;
}

}  // namespace props
