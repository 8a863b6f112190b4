/*
 * Turns the TOML text of a map into properties with parsed patterns, and fills such patterns with
 * values. ParseMap bounds the size, lets toml++ read the table, passes each value through
 * ParsePattern and restores the order of the text; the first problem met ends the parse with an
 * error. ParsePattern sets up what Render and the callers rely on: literal pieces are never empty,
 * and a property uses at least one key. CheckProperties works from the positions kept in the Map.
 */
#include "maps/Map.h"

#include <algorithm>

// toml++ compiled into this file alone, without exceptions: its types stay here.
#define TOML_HEADER_ONLY 1
#define TOML_EXCEPTIONS 0
#include <toml++/toml.h>

#include "text/Utf8.h"

namespace maps {
namespace {

std::string Where(std::string_view origin, int line, int column) {
  return "карта «" + std::string(origin) + "», строка " + std::to_string(line) + ", столбец " +
         std::to_string(column) + ": ";
}

tl::unexpected<word::Error> Refuse(std::string_view origin, int line, int column,
                                   const std::string& what) {
  return word::Fail(kMapErrorNumber, Where(origin, line, column) + what);
}

// The part of a toml++ message after its "Error while parsing …: " lead-in.
std::string_view Detail(std::string_view description) {
  const std::size_t colon = description.find(": ");
  return colon == std::string_view::npos ? description : description.substr(colon + 2);
}

// toml++'s English message as a Russian one; what it does not know keeps its text in brackets.
std::string RussianParseError(std::string_view description) {
  const std::string_view detail = Detail(description);
  if (detail.find("cannot redefine") != std::string_view::npos) {
    // The name lies between the first and the last quote, so an apostrophe inside it survives.
    // With no quote both searches give npos, with a single one both give its place; open then
    // equals close and the name stays empty.
    const std::size_t open = detail.find('\'');
    const std::size_t close = detail.rfind('\'');
    const std::string name =
        open != close ? std::string(detail.substr(open + 1, close - open - 1)) : std::string();
    return "свойство «" + name + "» названо дважды";
  }
  // Looks in the whole description, since these words stand in the lead-in that Detail has cut
  // off.
  if (description.find("parsing string") != std::string_view::npos ||
      detail.find("end-of-file") != std::string_view::npos) {
    return "текст образца не закрыт кавычкой до конца строки";
  }
  if (detail.find("expected '='") != std::string_view::npos) {
    return "после имени свойства нужен знак «=»; имя из нескольких слов или не латиницей "
           "берётся в кавычки";
  }
  if (detail.find("expected keys") != std::string_view::npos) {
    return "строка должна начинаться с имени свойства; имя не латиницей берётся в кавычки";
  }
  return "запись не по правилам TOML (" + std::string(detail) + ")";
}

// Parses the pattern of property into its pieces; column is where the value's quote stands.
word::Status ParsePattern(MappedProperty& property, std::string_view origin, int line, int column) {
  const std::string& text = property.pattern;
  std::string literal;
  const auto at = [&](std::size_t offset) {
    // Offsets count bytes but columns count characters, and a Cyrillic letter takes two bytes. The
    // 1 steps over the opening quote: with the quote in column 15, the brace of «{тема}» is in
    // column 16 and its key in column 17.
    const std::size_t before = text::CodePointCount(std::string_view(text).substr(0, offset));
    return column + 1 + static_cast<int>(before);
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Doubled braces are taken first, from left to right: «{{{тема}}}» gives the literal «{», the
    // key тема and the literal «}». A lone brace at the very end has no neighbour and goes on to
    // the refusals below.
    if ((c == '{' || c == '}') && i + 1 < text.size() && text[i + 1] == c) {
      literal += c;  // a doubled brace is the brace itself
      ++i;
      continue;
    }
    if (c == '}') {
      return Refuse(
          origin, line, at(i),
          "«}» без «{» в образце свойства «" + property.name + "»; сама скобка пишется как «}}»");
    }
    if (c != '{') {
      literal += c;
      continue;
    }
    // Searching for either brace catches a key that runs into another one: in «{тема {код}» the
    // next brace is an opening one, so the first is reported as unclosed.
    const std::size_t close = text.find_first_of("{}", i + 1);
    if (close == std::string::npos || text[close] != '}') {
      return Refuse(origin, line, at(i),
                    "незакрытая «{» в образце свойства «" + property.name +
                        "»: ключ пишется как {тема}, сама скобка — как «{{»");
    }
    const std::string key = text.substr(i + 1, close - i - 1);
    const int index = KeyIndex(key);
    if (index < 0) {
      return Refuse(origin, line, at(i + 1),
                    "неизвестный ключ «" + key + "» в образце свойства «" + property.name +
                        "»; ключи программы: код, тема, студ, рук, …, студ-ф, студ-и, студ-о");
    }
    if (!literal.empty()) property.pieces.push_back({std::move(literal), -1});
    // A moved-from string has an unspecified value, so it is cleared before it collects the next
    // literal.
    literal.clear();
    property.pieces.push_back({std::string(), index});
    if (std::find(property.keys.begin(), property.keys.end(), index) == property.keys.end()) {
      property.keys.push_back(index);
    }
    i = close;
  }
  if (!literal.empty()) property.pieces.push_back({std::move(literal), -1});
  if (property.keys.empty()) {
    return Refuse(origin, line, column,
                  "образец свойства «" + property.name + "» не называет ни одного ключа");
  }
  // A key was found, so a single piece can only be that key. «{тема}» is direct; «{тема}.» has two
  // pieces and is not.
  if (property.pieces.size() == 1) property.direct = property.pieces.front().key;
  return {};
}

}  // namespace

// The index is also the key's slot in KeyValues. The comparison is byte for byte, so another
// letter case gives -1.
int KeyIndex(std::string_view key) {
  const auto& keys = props::PropertyKeys();
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] == key) return static_cast<int>(i);
  }
  return -1;
}

word::Result<Map> ParseMap(std::string_view text, std::string_view origin) {
  if (text.size() > kMaxMapBytes) {
    return word::Fail(kMapErrorNumber, "карта «" + std::string(origin) + "» длиннее " +
                                           std::to_string(kMaxMapBytes / 1024) + " КБ");
  }
  toml::parse_result parsed = toml::parse(text);
  if (!parsed) {
    const toml::parse_error& error = parsed.error();
    return Refuse(origin, static_cast<int>(error.source().begin.line),
                  static_cast<int>(error.source().begin.column),
                  RussianParseError(error.description()));
  }
  Map map;
  map.origin = std::string(origin);
  map.text = std::string(text);
  for (auto&& [key, node] : parsed.table()) {
    const int line = static_cast<int>(key.source().begin.line);
    const int column = static_cast<int>(key.source().begin.column);
    const std::optional<std::string_view> value = node.value<std::string_view>();
    // A dotted name such as a.b makes a table node without a string value, so it is refused here
    // just as a number is.
    if (!value || !node.is_string()) {
      return Refuse(origin, line, column,
                    "у свойства «" + std::string(key.str()) +
                        "» образец должен быть текстом в кавычках, например \"{тема}\"");
    }
    MappedProperty property;
    property.name = std::string(key.str());
    property.pattern = std::string(*value);
    property.line = line;
    property.column = column;
    const int value_column = static_cast<int>(node.source().begin.column);
    if (word::Status pattern = ParsePattern(property, origin, line, value_column); !pattern) {
      return word::Fail(pattern.error());
    }
    map.properties.push_back(std::move(property));
  }
  if (map.properties.empty()) {
    return word::Fail(kMapErrorNumber, "карта «" + map.origin + "» не называет ни одного свойства");
  }
  // A toml++ table iterates by key, not by place in the text. The order matters to MappedDocument,
  // which reads a key from the first property that is exactly that key.
  std::sort(map.properties.begin(), map.properties.end(),
            [](const MappedProperty& a, const MappedProperty& b) {
              return std::tie(a.line, a.column) < std::tie(b.line, b.column);
            });
  return map;
}

std::optional<std::string> Render(const MappedProperty& property, const KeyValues& values) {
  std::string text;
  bool dropped = false;  // an empty key left its point and blanks behind
  bool after_empty = false;
  // With «{студ-ф} {студ-и}. {студ-о}.» and the values Кузнецов, К and an empty one, the last
  // point is dropped and the text is «Кузнецов К. » until the blanks are tidied.
  for (const Piece& piece : property.pieces) {
    if (piece.key < 0) {
      // «Кузнецов К. .» for a person without a patronymic: the empty initial takes its point.
      text += after_empty && piece.text.front() == '.' ? piece.text.substr(1) : piece.text;
      after_empty = false;
      continue;
    }
    const std::optional<std::string>& value = values[static_cast<std::size_t>(piece.key)];
    if (!value) return std::nullopt;
    text += *value;
    after_empty = value->empty();
    dropped = dropped || after_empty;
  }
  // Blanks are touched only after an empty value; otherwise doubled ones in the pattern or in a
  // value stay as they are.
  if (!dropped) return text;
  std::string tidy;
  for (const char c : text) {
    if (c == ' ' && (tidy.empty() || tidy.back() == ' ')) continue;
    tidy += c;
  }
  while (!tidy.empty() && tidy.back() == ' ') tidy.pop_back();
  return tidy;
}

word::Status CheckProperties(const Map& map, word::Document& document) {
  for (const MappedProperty& property : map.properties) {
    // Any failure to read the property counts as its absence.
    if (!document.GetCustomProperty(property.name)) {
      return Refuse(map.origin, property.line, property.column,
                    "в документе нет свойства «" + property.name + "»");
    }
  }
  return {};
}

}  // namespace maps
