#pragma once

// A document seen through a property map: the program asks for its 30 keys, and the map turns
// them into the document's own properties. Other names (the template's own properties, a
// reference manager's) pass through untouched; none of the 30 keys is ever added.

#include <optional>
#include <string>
#include <string_view>

#include "maps/Map.h"
#include "props/FieldAudit.h"
#include "word/Automation.h"

namespace maps {

// The custom property that carries a map inside a document. A text longer than one property
// keeps (Word keeps 255 characters of a text property) goes on in "titlepage-map-2", "-3", …
inline constexpr std::string_view kMapPropertyName = "titlepage-map";

// The map stored in the document; nullopt when it has none, an error naming what is wrong
// when it has one that cannot be used (malformed, or naming a property the document lacks).
[[nodiscard]] word::Result<std::optional<Map>> StoredMap(word::Document& document);

// Stores the map's text in the document, in place of one stored before; does not save.
[[nodiscard]] word::Status StoreMap(word::Document& document, std::string_view text);

// The document seen through map. Reading a key gives the property mapped to exactly that key
// (a surname or an initial is taken from its person's full name when only that is mapped),
// else what was written to the key, else fails as a missing property. Writing a key writes
// every property whose pattern uses it, once all the keys of that pattern are written; a
// write the document refuses (a number property given other text) fails naming the property.
// Adding a key only remembers its value. The field audit names, for a mapped property, the
// key its pattern shows first.
word::DocumentPtr MapDocument(word::DocumentPtr inner, Map map);

// The map through which document is seen, or nullptr for a document seen as it is.
const Map* ServingMap(const word::Document& document);

// The document itself under the map it is seen through (document when it is not mapped).
word::DocumentPtr UnmappedDocument(const word::DocumentPtr& document);

// The keys each property of the map document is seen through shows (props::KeysOfProperty),
// for the audit of its fields; nullptr when it is not mapped.
props::KeysOfProperty MappedKeys(const word::Document& document);

}  // namespace maps
