/*
 * Keeps a document's custom properties as a live XML tree with an index over it. Parse or
 * CreateEmpty supplies the tree, and Index walks a parsed one and decodes its values into a cache,
 * from which Get and Lookup answer without touching the XML. Set and Add turn a value into stored
 * text, read that text back as a check, and alter the tree, the cache and the changed flag only
 * after the last check has passed. Names are found through a map from case-folded names to
 * positions in the property list, so the list and the map must grow together.
 */
#include "engine/opc/CustomProperties.h"

#include <charconv>
#include <cstdlib>
#include <set>
#include <utility>

#include "engine/core/UnicodeText.h"
#include "engine/opc/OpcNames.h"
#include "text/Utf8.h"
#include "unicodemodule/Unicode.h"
#include "word/Errors.h"

namespace engine {
namespace {

constexpr std::size_t kMaxNameLength = 255;  // code points, as Word allows

bool IsPropertiesNamespace(std::string_view uri) {
  return uri == opc::kCustomPropertiesNamespace || uri == opc::kCustomPropertiesNamespaceStrict;
}

bool IsValueNamespace(std::string_view uri) {
  return uri == opc::kVariantTypesNamespace || uri == opc::kVariantTypesNamespaceStrict;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of an escape "_xHHHH_" at text[pos], or -1.
long EscapeAt(std::string_view text, std::size_t pos) {
  // The length test comes first, so a position near the end of text yields -1 without reading a
  // character. DecodePropertyText relies on this when it looks for a second escape.
  if (pos + 7 > text.size() || text[pos] != '_' || text[pos + 1] != 'x' || text[pos + 6] != '_') {
    return -1;
  }
  long unit = 0;
  for (std::size_t i = 2; i < 6; ++i) {
    const int digit = HexDigit(text[pos + i]);
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

// True when the text at pos would be read back as an escape once encoded: "_xHHHH" followed
// by an underscore, or by a character that is itself written as an escape (which begins with
// one).
bool LooksLikeEscape(std::string_view text, std::size_t pos) {
  if (pos + 6 > text.size() || text[pos] != '_' || text[pos + 1] != 'x') return false;
  for (std::size_t i = 2; i < 6; ++i) {
    if (HexDigit(text[pos + i]) < 0) return false;
  }
  std::size_t next = pos + 6;
  if (next == text.size()) return false;
  if (text[next] == '_') return true;
  // "_x0041" before the character U+0001 would be written as "_x0041_x0001_", whose first seven
  // characters read back as "A". The first underscore therefore needs an escape in this case too.
  return !IsXmlChar(text::NextCodePoint(text, next));
}

void AppendEscape(std::string& out, unsigned unit) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += "_x";
  // The shifts pick digits from high to low, so 0x1F becomes "_x001F_". Bits above the sixteenth
  // would be dropped, so unit must not exceed 0xFFFF.
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
  out += '_';
}

// The text of a text value element: its character data, or nullopt when it holds elements.
std::optional<std::string> TextOf(pugi::xml_node value) {
  std::string text;
  // Pieces are joined across comments and processing instructions: "ab", a comment and "cd" read
  // as "abcd".
  for (pugi::xml_node child : value.children()) {
    switch (child.type()) {
      case pugi::node_pcdata:
      case pugi::node_cdata:
        text += child.value();
        break;
      case pugi::node_comment:
      case pugi::node_pi:
        break;
      default:
        return std::nullopt;
    }
  }
  return text;
}

// Returns the reason for refusing a name, or nullopt when it is acceptable. The UTF-8 test must
// precede the loop, which decodes code points. Length counts code points and not bytes, so 200
// Cyrillic letters pass although they take 400 bytes.
std::optional<std::string> CheckName(std::string_view name) {
  if (name.empty()) return "имя пусто";
  if (!text::IsValidUtf8(name)) return "имя не в кодировке UTF-8";
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < name.size(); ++count) {
    const char32_t c = text::NextCodePoint(name, pos);
    // The second test refuses tab, line feed and carriage return, which XML itself allows.
    if (!IsXmlChar(c) || c < 0x20) return "имя содержит управляющий символ";
  }
  if (count > kMaxNameLength) return "имя длиннее 255 символов";
  return std::nullopt;
}

// Text that is not UTF-8 cannot be stored as it was given; the caller hears so.
bool IsInvalidText(const word::PropertyValue& value) {
  const auto* text = std::get_if<std::string>(&value);
  return text != nullptr && !text::IsValidUtf8(*text);
}

// Every prefix that an element or attribute name of document uses, declared or not.
std::set<std::string> PrefixesInUse(pugi::xml_document& document) {
  // pugixml's own traversal: parts may nest a million deep.
  struct Walker final : pugi::xml_tree_walker {
    std::set<std::string> prefixes;
    // Returns true for every node, because false would end the whole traversal and leave later
    // prefixes uncollected.
    bool for_each(pugi::xml_node& node) override {
      if (node.type() != pugi::node_element) return true;
      prefixes.emplace(PrefixOf(node.name()));
      for (pugi::xml_attribute attribute : node.attributes()) {
        prefixes.emplace(PrefixOf(attribute.name()));
      }
      return true;
    }
  } walker;
  document.traverse(walker);
  return std::move(walker.prefixes);
}

}  // namespace

// Works by code point and copies ordinary characters unchanged. "_x0041_" becomes "_x005F_x0041_":
// only the first underscore is guarded, and DecodePropertyText turns "_x005F_" into "_" and then
// copies "x0041_" as it stands.
std::string EncodePropertyText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const char32_t c = text::NextCodePoint(text, pos);
    if (!IsXmlChar(c)) {
      // An escape has room for four hexadecimal digits, so a refused character above 0xFFFF is
      // written as U+FFFD and its own value is lost.
      AppendEscape(out, static_cast<unsigned>(c > 0xFFFF ? 0xFFFD : c));
    } else if (c == '_' && LooksLikeEscape(text, start)) {
      AppendEscape(out, '_');  // the underscore of a literal "_xHHHH_"
    } else {
      out.append(text.substr(start, pos - start));
    }
  }
  return out;
}

// Copies byte by byte until an escape starts, which splits no character, since no byte of a
// multibyte UTF-8 sequence equals an underscore. Decoded output is not scanned again; that is what
// lets a guarded literal survive.
std::string DecodePropertyText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const long unit = EscapeAt(text, pos);
    if (unit < 0) {
      out += text[pos++];
      continue;
    }
    char32_t code_point = static_cast<char32_t>(unit);
    std::size_t consumed = 7;
    // A character beyond U+FFFF is spelled as two escapes, a high and a low surrogate.
    // "_xD83D__xDE00_" gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600 and consumes 14 characters.
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      const long low = EscapeAt(text, pos + 7);
      if (low < 0xDC00 || low > 0xDFFF) {
        out += text[pos++];  // a lone surrogate stays as written
        continue;
      }
      code_point = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                   (static_cast<char32_t>(low) - 0xDC00);
      consumed = 14;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      out += text[pos++];
      continue;
    }
    text::AppendUtf8(out, code_point);
    pos += consumed;
  }
  return out;
}

word::Result<CustomProperties> CustomProperties::Parse(std::string bytes, const Limits& limits) {
  if (bytes.size() > limits.max_properties_part_size) {
    return word::Fail(word::PropertiesPartTooLarge(bytes.size(), limits.max_properties_part_size));
  }
  auto parsed = ParseXml(std::move(bytes));
  if (!parsed) {
    if (parsed.error().problem == XmlProblem::kOutOfMemory) return word::Fail(word::OutOfMemory());
    return word::Fail(word::MalformedProperties(parsed.error().detail));
  }
  CustomProperties properties;
  // The tree sits behind a pointer, so the node handles that Index stores stay valid when the
  // object is moved into the result.
  properties.part_ = std::move(*parsed);
  if (word::Status indexed = properties.Index(limits); !indexed) {
    return word::Fail(indexed.error());
  }
  return properties;
}

// The root gets a default namespace, so Add writes its property elements without a prefix. The
// highest pid keeps its initial 1, which gives the first added property pid 2.
CustomProperties CustomProperties::CreateEmpty(Conformance conformance, const Limits& limits) {
  const bool strict = conformance == Conformance::kStrict;
  CustomProperties properties;
  properties.part_ = std::make_unique<XmlPart>();
  pugi::xml_document& doc = properties.part_->doc;
  AppendStandaloneDeclaration(doc);
  pugi::xml_node root = doc.append_child("Properties");
  root.append_attribute("xmlns") =
      std::string(strict ? opc::kCustomPropertiesNamespaceStrict : opc::kCustomPropertiesNamespace)
          .c_str();
  properties.value_namespace_ =
      strict ? opc::kVariantTypesNamespaceStrict : opc::kVariantTypesNamespace;
  root.append_attribute("xmlns:vt") = properties.value_namespace_.c_str();
  properties.max_properties_ = limits.max_properties;
  // Nothing has been saved yet, so the part counts as changed even while it is empty.
  properties.changed_ = true;
  return properties;
}

// Fills the property list and the name map from a parsed tree without altering the tree. It stops
// at the first property that breaks the expected shape, and Parse then discards the partly filled
// object.
word::Status CustomProperties::Index(const Limits& limits) {
  max_properties_ = limits.max_properties;
  pugi::xml_node root = part_->doc.document_element();
  if (LocalName(root) != "Properties" || !IsPropertiesNamespace(NamespaceOf(root))) {
    return word::Fail(word::MalformedProperties("корневой элемент не Properties"));
  }
  const bool strict = NamespaceOf(root) == opc::kCustomPropertiesNamespaceStrict;
  value_namespace_ = strict ? opc::kVariantTypesNamespaceStrict : opc::kVariantTypesNamespace;
  std::size_t count = 0;
  for (pugi::xml_node element : root.children()) {
    if (element.type() != pugi::node_element) continue;
    if (LocalName(element) != "property" || !IsPropertiesNamespace(NamespaceOf(element))) {
      continue;  // an element of another vocabulary: kept as it is
    }
    if (++count > limits.max_properties) {
      std::size_t total = 0;
      for (pugi::xml_node any : root.children()) total += any.type() == pugi::node_element;
      return word::Fail(word::TooManyProperties(total, limits.max_properties));
    }
    Property property;
    property.element = element;
    pugi::xml_attribute name = element.attribute("name");
    if (!name || name.value()[0] == '\0') {
      return word::Fail(word::MalformedProperties("у свойства нет имени"));
    }
    property.name = name.value();
    long pid = 0;
    const std::string_view pid_text = element.attribute("pid").value();
    // A missing, non-numeric or overflowing pid leaves the variable at 0, as from_chars writes
    // nothing on failure. That is no error here; the property just does not raise the highest pid.
    std::from_chars(pid_text.data(), pid_text.data() + pid_text.size(), pid);
    if (pid > highest_pid_) highest_pid_ = pid;
    for (pugi::xml_node child : element.children()) {
      if (child.type() != pugi::node_element) continue;
      if (property.value) {
        return word::Fail(
            word::MalformedProperties("у свойства «" + property.name + "» больше одного значения"));
      }
      property.value = child;
    }
    if (!property.value) {
      return word::Fail(
          word::MalformedProperties("у свойства «" + property.name + "» нет значения"));
    }
    // The local name counts as a type only inside a variant types namespace. A value element from
    // elsewhere gets an empty type, even if it is called "lpwstr".
    property.type = IsValueNamespace(NamespaceOf(property.value))
                        ? std::string(LocalName(property.value))
                        : std::string();
    property.kind = KindOfType(property.type);
    if (property.kind == StoredKind::kText) {
      std::optional<std::string> text = TextOf(property.value);
      if (!text) {
        return word::Fail(
            word::MalformedProperties("текст свойства «" + property.name + "» содержит разметку"));
      }
      property.cached = DecodePropertyText(*text);
    } else if (property.kind != StoredKind::kUnknown) {
      std::optional<std::string> text = TextOf(property.value);
      std::optional<word::PropertyValue> value =
          text ? ParseStoredValue(property.type, *text) : std::nullopt;
      if (value) {
        property.cached = std::move(*value);
      } else {
        property.kind = StoredKind::kUnknown;  // a value that does not parse: kept, read as empty
      }
    }
    const std::string folded = unicodemodule::FoldName(property.name);
    by_folded_name_.emplace(folded, properties_.size());  // a later case twin stays unreachable
    properties_.push_back(std::move(property));
  }
  return {};
}

const CustomProperties::Property* CustomProperties::FindProperty(std::string_view name) const {
  auto found = by_folded_name_.find(unicodemodule::FoldName(name));
  return found == by_folded_name_.end() ? nullptr : &properties_[found->second];
}

// The pointer leads into the property list and is good only until Add appends to that list.
CustomProperties::Property* CustomProperties::FindProperty(std::string_view name) {
  auto found = by_folded_name_.find(unicodemodule::FoldName(name));
  return found == by_folded_name_.end() ? nullptr : &properties_[found->second];
}

// A property of unknown kind is still found, so the call succeeds with an empty value; only a
// missing name fails.
word::Result<word::PropertyValue> CustomProperties::Get(std::string_view name) const {
  const Property* property = FindProperty(name);
  if (property == nullptr) return word::Fail(word::PropertyNotFound(name));
  return word::CopyOf(property->cached);
}

std::optional<word::PropertyValue> CustomProperties::Lookup(std::string_view name) const {
  const Property* property = FindProperty(name);
  if (property == nullptr) return std::nullopt;
  return word::CopyOf(property->cached);
}

// Removes children of every type, comments and CDATA included. Empty text leaves an element with
// no children, which TextOf reads back as an empty string.
void CustomProperties::SetText(pugi::xml_node value, std::string_view stored_text) {
  while (pugi::xml_node child = value.first_child()) value.remove_child(child);
  if (!stored_text.empty())
    value.append_child(pugi::node_pcdata).set_value(std::string(stored_text).c_str());
}

std::optional<std::string> CustomProperties::StoredName(std::string_view name) const {
  const Property* property = FindProperty(name);
  if (property == nullptr) return std::nullopt;
  return property->name;
}

word::Status CustomProperties::Set(std::string_view name, const word::PropertyValue& value) {
  Property* property = FindProperty(name);
  if (property == nullptr) return word::Fail(word::PropertyNotFound(name));
  if (IsInvalidText(value)) {
    return word::Fail(word::TypeMismatch(property->name, "…", "текст не в кодировке UTF-8"));
  }
  // An unknown kind yields no text and is refused below, so a value the engine cannot read is not
  // overwritten.
  std::optional<std::string> text =
      property->kind == StoredKind::kUnknown ? std::nullopt : StoredTextFor(property->type, value);
  if (!text) {
    return word::Fail(word::TypeMismatch(property->name, word::RenderAsText(value),
                                         TypeDescription(property->type)));
  }
  std::optional<word::PropertyValue> stored = ParseStoredValue(property->type, *text);
  if (!stored) {
    return word::Fail(word::TypeMismatch(property->name, word::RenderAsText(value),
                                         TypeDescription(property->type)));
  }
  const std::string encoded =
      property->kind == StoredKind::kText ? EncodePropertyText(*text) : *text;
  // For text the cache holds the plain form while the tree gets the escaped one, the same pair
  // that Index produces by decoding.
  if (property->kind == StoredKind::kText) stored = *text;
  // The comparison is made on stored text, so a value that converts to what is already there does
  // not mark the part as changed.
  if (TextOf(property->value) == encoded) return {};  // same value: nothing to write
  SetText(property->value, encoded);
  property->cached = std::move(*stored);
  changed_ = true;
  return {};
}

// Although const, this may add a namespace declaration to the root, because part_ points to a
// mutable tree. Add calls it after its last check, so a refused Add leaves the tree alone.
std::string CustomProperties::ValueElementName(std::string_view type) const {
  std::string prefix;
  if (!FindPrefix(part_->doc.document_element(), value_namespace_, prefix)) {
    pugi::xml_node root = part_->doc.document_element();
    // Declare the namespace under a prefix nobody uses yet, not even without declaring it:
    // a value written under an undeclared prefix would take on a meaning it never had.
    const std::set<std::string> in_use = PrefixesInUse(part_->doc);
    prefix = "vt";
    // Tries "vt", "vt2", "vt3" and so on. The first test catches prefixes bound at the root, the
    // second those that occur in names anywhere in the tree.
    for (int number = 2; !LookupNamespace(root, prefix).empty() || in_use.contains(prefix);
         ++number) {
      prefix = "vt" + std::to_string(number);
    }
    root.append_attribute(("xmlns:" + prefix).c_str()) = value_namespace_.c_str();
  }
  return prefix.empty() ? std::string(type) : prefix + ":" + std::string(type);
}

word::Status CustomProperties::Add(std::string_view name, word::LinkToContent link, int type_code,
                                   const word::PropertyValue& value) {
  if (std::optional<std::string> problem = CheckName(name)) {
    return word::Fail(word::InvalidPropertyName(name, *problem));
  }
  if (link == word::LinkToContent::kYes) return word::Fail(word::LinkedPropertyNotSupported(name));
  if (FindProperty(name) != nullptr) return word::Fail(word::PropertyExists(name));
  if (properties_.size() >= max_properties_) {
    return word::Fail(word::TooManyProperties(properties_.size() + 1, max_properties_));
  }
  if (IsInvalidText(value)) {
    return word::Fail(word::TypeMismatch(name, "…", "текст не в кодировке UTF-8"));
  }
  const std::string_view type = TypeOfCode(type_code);
  if (type.empty()) {
    return word::Fail(word::TypeMismatch(name, word::RenderAsText(value),
                                         "неизвестный код типа " + std::to_string(type_code)));
  }
  std::optional<std::string> text = StoredTextFor(type, value);
  std::optional<word::PropertyValue> stored = text ? ParseStoredValue(type, *text) : std::nullopt;
  if (!stored) {
    return word::Fail(word::TypeMismatch(name, word::RenderAsText(value), TypeDescription(type)));
  }
  pugi::xml_node root = part_->doc.document_element();
  const std::string_view root_prefix = PrefixOf(root.name());
  // The new element shares the root's prefix and so its namespace: under "p:Properties" it is
  // "p:property". In a foreign namespace, Index would skip it on the next load.
  const std::string element_name =
      root_prefix.empty() ? "property" : std::string(root_prefix) + ":property";
  const std::string value_name = ValueElementName(type);
  Property property;
  property.element = root.append_child(element_name.c_str());
  property.element.append_attribute("fmtid") = std::string(kPropertyFormatId).c_str();
  // Counting on from the highest pid seen keeps the new one unique even when the existing numbers
  // have gaps: after 2 and 7 comes 8.
  property.element.append_attribute("pid") = std::to_string(++highest_pid_).c_str();
  property.element.append_attribute("name") = std::string(name).c_str();
  property.value = property.element.append_child(value_name.c_str());
  property.type = std::string(type);
  property.kind = KindOfType(type);
  SetText(property.value, property.kind == StoredKind::kText ? EncodePropertyText(*text) : *text);
  property.cached =
      property.kind == StoredKind::kText ? word::PropertyValue(*text) : word::CopyOf(*stored);
  property.name = std::string(name);
  // The position must be taken before push_back, while the size still equals the index the new
  // property will get.
  by_folded_name_.emplace(unicodemodule::FoldName(name), properties_.size());
  properties_.push_back(std::move(property));
  changed_ = true;
  return {};
}

// Lists later case twins too, although a lookup by such a name finds the earlier property.
std::vector<std::string> CustomProperties::Names() const {
  std::vector<std::string> names;
  names.reserve(properties_.size());
  for (const Property& property : properties_) names.push_back(property.name);
  return names;
}

std::string CustomProperties::Serialize() const {
  return SerializeWithCharacterReferences(part_->doc);
}

}  // namespace engine
