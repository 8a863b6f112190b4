#pragma once

// XML parts of a package held as pugixml documents: parsing with the checks every part gets
// (well-formed UTF-8 or UTF-16, no DTD), namespace lookups by URI, and the two ways a part
// is written back.

#include <memory>
#include <string>
#include <string_view>

#include <pugixml.hpp>
#include <tl/expected.hpp>

#include "engine/core/ByteSink.h"

namespace engine {

// Parse options of every part: keep everything (declaration, comments, processing
// instructions) and whitespace-only text, which w:t and property values need.
inline constexpr unsigned kXmlParseOptions = pugi::parse_full | pugi::parse_ws_pcdata;

// A parsed part. doc points into buffer, so the two live and die together.
struct XmlPart {
  std::string buffer;
  // The bytes as they were read, for a writer that rewrites only the elements that changed:
  // kept by ParseXml with KeepOriginal::kYes for a UTF-8 part, else empty.
  std::string original;
  pugi::xml_document doc;
  pugi::xml_encoding encoding = pugi::encoding_utf8;
  bool bom = false;
};

enum class XmlProblem { kInvalidEncoding, kDoctype, kNotWellFormed, kOutOfMemory };

struct XmlParseError {
  XmlProblem problem;
  std::string detail;  // in Russian, completes "…повреждена: <detail>"
};

// Whether ParseXml keeps a copy of the bytes as read (XmlPart::original).
enum class KeepOriginal { kNo, kYes };

// Parses bytes. A document type declaration is refused: Office parts never have one, and
// refusing it rules out entity tricks.
[[nodiscard]] tl::expected<std::unique_ptr<XmlPart>, XmlParseError> ParseXml(
    std::string bytes, KeepOriginal keep = KeepOriginal::kNo);

// Writes part as pugixml does with format_raw, in the encoding it was read in, with its own
// declaration (none added) and its BOM when it had one.
std::string SerializeRaw(const XmlPart& part);
// The same, into sink, as the bytes come.
void SerializeRaw(const XmlPart& part, ByteSink& sink);

// Writes one node of a UTF-8 part into sink as SerializeRaw writes it inside the part.
void SerializeNodeRaw(pugi::xml_node node, ByteSink& sink);

// Writes document as UTF-8 with every CR, LF and tab of text and attribute values as a
// character reference, so that no reader's line-end or attribute normalisation changes a
// value. The declaration, when there is one, says UTF-8.
std::string SerializeWithCharacterReferences(const pugi::xml_document& document);

// Appends the declaration every new part starts with:
// <?xml version="1.0" encoding="UTF-8" standalone="yes"?>.
void AppendStandaloneDeclaration(pugi::xml_document& document);

// The name without its prefix.
std::string_view LocalName(const char* qualified_name);
inline std::string_view LocalName(pugi::xml_node node) { return LocalName(node.name()); }
inline std::string_view LocalName(pugi::xml_attribute attribute) {
  return LocalName(attribute.name());
}
// The prefix of a qualified name, "" when it has none.
std::string_view PrefixOf(const char* qualified_name);

// The namespace URI the element's name is in ("" when none), from the xmlns declarations of
// the element and its ancestors.
std::string_view NamespaceOf(pugi::xml_node element);
// The namespace URI bound to prefix ("" for the default namespace) at element.
std::string_view LookupNamespace(pugi::xml_node element, std::string_view prefix);
// The prefix bound to uri at element, or nullopt-like: returns false when none is. A
// declared prefix that is no name an element can carry does not count.
bool FindPrefix(pugi::xml_node element, std::string_view uri, std::string& prefix);

// The attribute named local in namespace uri (uri "" means an unprefixed attribute).
pugi::xml_attribute AttributeNs(pugi::xml_node element, std::string_view local,
                                std::string_view uri);

}  // namespace engine
