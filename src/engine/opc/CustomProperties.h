#pragma once

// The custom properties part (docProps/custom.xml): named values, each a <property> with the
// common fmtid, a unique pid from 2 up and one value element of the docPropsVTypes
// namespace. Names compare with Unicode case folding, as Word compares them. Text is
// vt:lpwstr and round-trips exactly (CR LF and tabs as character references, Word's _xHHHH_
// escapes decoded on read and written for characters XML cannot hold); other value types
// read into word::PropertyValue; kinds the engine does not know (vectors, blobs) are kept
// untouched and read as empty. Only what a call changes is ever rewritten.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/core/Limits.h"
#include "engine/core/Xml.h"
#include "engine/opc/Package.h"
#include "engine/opc/PropertyConversion.h"
#include "word/Automation.h"
#include "word/Error.h"
#include "word/PropertyValue.h"

namespace engine {

inline constexpr std::string_view kPropertyFormatId = "{D5CDD505-2E9C-101B-9397-08002B2CF9AE}";

class CustomProperties {
 public:
  // Parses the part's bytes. A part that is not what Word writes fails with "malformed
  // custom properties part", never with a silent repair; more than limits.max_properties
  // properties fail with "too many properties".
  [[nodiscard]] static word::Result<CustomProperties> Parse(std::string bytes,
                                                            const Limits& limits);
  // A new empty part in the namespaces of the package's conformance.
  static CustomProperties CreateEmpty(Conformance conformance, const Limits& limits);

  // The value of the property named name; fails when there is none.
  [[nodiscard]] word::Result<word::PropertyValue> Get(std::string_view name) const;
  // The value, or nullopt when there is no such property (for field updates).
  std::optional<word::PropertyValue> Lookup(std::string_view name) const;
  // The name as stored of the property that name finds, or nullopt when there is none.
  std::optional<std::string> StoredName(std::string_view name) const;
  // Replaces the value of an existing property, keeping its type: text given to a typed
  // property is stored in that type when it parses as one, and fails otherwise.
  [[nodiscard]] word::Status Set(std::string_view name, const word::PropertyValue& value);
  // Adds a property of Word's type code (word::PropertyType) holding value; fails when a
  // name equal ignoring case exists.
  [[nodiscard]] word::Status Add(std::string_view name, word::LinkToContent link, int type_code,
                                 const word::PropertyValue& value);

  std::size_t size() const { return properties_.size(); }
  // The names in the part's order.
  std::vector<std::string> Names() const;

  bool Changed() const { return changed_; }
  void MarkSaved() { changed_ = false; }
  std::string Serialize() const;

 private:
  struct Property {
    std::string name;
    pugi::xml_node element;
    pugi::xml_node value;
    std::string type;  // the value element's local name: "lpwstr", "i4", …
    StoredKind kind = StoredKind::kUnknown;
    word::PropertyValue cached;
  };

  [[nodiscard]] word::Status Index(const Limits& limits);
  const Property* FindProperty(std::string_view name) const;
  Property* FindProperty(std::string_view name);
  std::string ValueElementName(std::string_view type) const;
  static void SetText(pugi::xml_node value, std::string_view stored_text);

  std::unique_ptr<XmlPart> part_;
  std::vector<Property> properties_;
  std::unordered_map<std::string, std::size_t> by_folded_name_;
  std::string value_namespace_;
  long highest_pid_ = 1;
  std::size_t max_properties_ = 0;
  bool changed_ = false;
};

// Word's _xHHHH_ escapes: Encode writes one for every character XML cannot hold and guards a
// literal "_xHHHH_" as "_x005F_xHHHH_"; Decode undoes both.
std::string EncodePropertyText(std::string_view text);
std::string DecodePropertyText(std::string_view text);

}  // namespace engine
