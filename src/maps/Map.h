#pragma once

// A property map: how a template that names its own custom properties shows the program's 30
// keys. One line per property of the template, its name and a pattern over the keys:
//   thesisTopic = "{тема}"
//   shortStName = "{студ-ф} {студ-и}. {студ-о}."
// A property whose pattern is exactly one key is read back into that key; a composed one is
// only written. The text is TOML; this header names none of its library's types.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "props/PropertyTable.h"
#include "word/Automation.h"

namespace maps {

// The error number of a map that cannot be used (malformed, or naming what is not there).
inline constexpr std::int32_t kMapErrorNumber = 8101;

// The largest map text read (a map has a line per property: a few kilobytes at most).
inline constexpr std::size_t kMaxMapBytes = std::size_t{64} * 1024;

// One piece of a pattern: literal text, or one of the 30 keys (key >= 0).
struct Piece {
  std::string text;
  int key = -1;
};

// One property of the map.
struct MappedProperty {
  std::string name;           // the template's own name, as the map writes it
  std::string pattern;        // as written ("{студ-ф} {студ-и}. {студ-о}.")
  std::vector<Piece> pieces;  // the pattern parsed
  std::vector<int> keys;      // the keys the pattern uses, each once, in order
  std::optional<int> direct;  // the key when the pattern is exactly one key
  int line = 0;               // where the map names it, from 1
  int column = 0;
};

// A parsed map, its properties in the order the text gives them.
struct Map {
  std::string origin;  // where it came from, as messages name it (a file, «в документе»)
  std::string text;    // the text it was parsed from
  std::vector<MappedProperty> properties;
};

// Parses a map's text; on failure the Russian message names the origin, the line and column
// and what is wrong: malformed TOML, a property named twice, a value that is not a text, an
// unclosed or stray brace, an unknown key, an empty map.
[[nodiscard]] word::Result<Map> ParseMap(std::string_view text, std::string_view origin);

// The values of the 30 keys as far as they are known.
using KeyValues = std::array<std::optional<std::string>, props::kPropCount>;

// The pattern with the keys' values put in; nullopt while a key it uses is unknown. A key
// whose value is empty takes the point that follows it along, and the blanks left doubled or
// at an end are dropped («Кузнецов К.» for a person without a patronymic).
std::optional<std::string> Render(const MappedProperty& property, const KeyValues& values);

// The first property of the map that the document lacks, as a refusal naming it; nothing
// when the document has them all.
[[nodiscard]] word::Status CheckProperties(const Map& map, word::Document& document);

// The index of one of the 30 keys written exactly as key, or -1.
int KeyIndex(std::string_view key);

}  // namespace maps
