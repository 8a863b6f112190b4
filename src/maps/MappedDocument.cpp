/*
 * Lets callers use the program's keys on a document whose template has property names of its own,
 * and keeps a map inside a document as a row of text properties. MappedDocument turns a key into
 * the properties that use it: reads go to the document where a property holds the key alone, and
 * writes are remembered in written_ until each key of a pattern is known. StoreMap and StoredMap
 * must agree on the names of the parts and on an empty part ending the text. The functions at the
 * end tell a mapped document from a plain one and unwrap it.
 */
#include "maps/MappedDocument.h"

#include <utility>

#include "props/Names.h"
#include "props/Text.h"
#include "text/Ascii.h"
#include "text/Utf8.h"

namespace maps {
namespace {

// Word keeps at most 255 UTF-16 units of a text property.
constexpr std::size_t kPartUnits = 255;
// This comes to 1 + 65536 / 64 = 1025 parts, more than the largest map needs: a part that is not
// the last holds at least 254 units, hence at least 254 bytes, which makes 259 parts at most.
constexpr int kMaxParts = 1 + static_cast<int>(kMaxMapBytes / 64);
// The engine's "no property of that name".
constexpr std::int32_t kPropertyNotFound = 7017;

// The first part bears the plain name; numbering starts with the suffix -2.
std::string PartName(int part) {
  return part == 1 ? std::string(kMapPropertyName)
                   : std::string(kMapPropertyName) + "-" + std::to_string(part);
}

// The text cut into pieces of at most kPartUnits UTF-16 units, at character boundaries.
std::vector<std::string> Parts(std::string_view text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  std::size_t units = 0;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = text::DecodeAt(text, i).length;
    // A character of four UTF-8 bytes lies above U+FFFF and takes two UTF-16 units. After 254
    // units such a character would make 256, so it opens the next part whole.
    const std::size_t weight = length == 4 ? 2 : 1;
    if (units + weight > kPartUnits) {
      parts.emplace_back(text.substr(start, i - start));
      start = i;
      units = 0;
    }
    units += weight;
    i += length;
  }
  // An empty text still gives one empty part, so storing it blanks the first property and
  // StoredMap then finds no map.
  if (start < text.size() || parts.empty()) parts.emplace_back(text.substr(start));
  return parts;
}

class MappedDocument final : public word::Document {
 public:
  MappedDocument(word::DocumentPtr inner, Map map)
      : inner_(std::move(inner)), map_(std::move(map)) {
    for (std::size_t i = 0; i < map_.properties.size(); ++i) {
      const MappedProperty& property = map_.properties[i];
      // When several properties are exactly the same key, the first in the map is the one read;
      // SetCustomProperty writes them all. The indices stay valid because map_ is not changed
      // after construction.
      if (property.direct && !direct_[static_cast<std::size_t>(*property.direct)]) {
        direct_[static_cast<std::size_t>(*property.direct)] = i;
      }
    }
  }

  const Map& map() const { return map_; }
  const word::DocumentPtr& inner() const { return inner_; }

  std::string Name() const override { return inner_->Name(); }
  std::string FullName() const override { return inner_->FullName(); }
  word::Result<bool> Saved() override { return inner_->Saved(); }

  word::Result<word::PropertyValue> GetCustomProperty(std::string_view key) override {
    const int index = KeyIndex(key);
    // A name that is not a key goes to the document unchanged. The sources for a key are tried in
    // order: its own property, the mapped full name of the person, then the value written through
    // this object.
    if (index < 0) return inner_->GetCustomProperty(key);
    const auto slot = static_cast<std::size_t>(index);
    if (direct_[slot]) return inner_->GetCustomProperty(map_.properties[*direct_[slot]].name);
    if (std::optional<std::string> part = PartOfPerson(index)) return *std::move(part);
    if (written_[slot]) return *written_[slot];
    return word::Fail(kPropertyNotFound, "Свойство «" + std::string(key) + "» не входит в карту «" +
                                             map_.origin + "»");
  }

  word::Status SetCustomProperty(std::string_view key, const word::PropertyValue& value) override {
    const int index = KeyIndex(key);
    if (index < 0) return inner_->SetCustomProperty(key, value);
    // Stored before the loop, because Render takes the new value from written_. A key that no
    // property uses is just remembered, and the call succeeds.
    written_[static_cast<std::size_t>(index)] = word::RenderAsText(value);
    for (const MappedProperty& property : map_.properties) {
      if (std::find(property.keys.begin(), property.keys.end(), index) == property.keys.end()) {
        continue;
      }
      const std::optional<std::string> text = Render(property, written_);
      // With «{студ-ф} {студ-и}. {студ-о}.» the first two keys set write nothing and the third
      // writes the whole text; from then on a change to any of them writes it again.
      if (!text) continue;  // written once the pattern's last key is
      if (word::Status written = inner_->SetCustomProperty(property.name, *text); !written) {
        return word::Fail(written.error().number, "«" + property.name + "» (" + map_.origin +
                                                      "): " + written.error().description);
      }
    }
    return {};
  }

  word::Status AddCustomProperty(std::string_view key, word::LinkToContent link, int type_code,
                                 const word::PropertyValue& value) override {
    const int index = KeyIndex(key);
    if (index < 0) return inner_->AddCustomProperty(key, link, type_code, value);
    // Nothing is added to the document, whose template has its own names. The value waits in
    // written_ and enters a pattern when SetCustomProperty next renders it.
    written_[static_cast<std::size_t>(index)] = word::RenderAsText(value);
    return {};
  }

  word::Result<int> FieldCount() override { return inner_->FieldCount(); }
  word::Status UpdateField(int index) override { return inner_->UpdateField(index); }
  word::Result<std::string> FieldCode(int index) override { return inner_->FieldCode(index); }

  word::Result<std::vector<word::FieldReport>> FieldAudit() override {
    word::Result<std::vector<word::FieldReport>> reports = inner_->FieldAudit();
    if (!reports) return reports;
    const auto& keys = props::PropertyKeys();
    for (word::FieldReport& report : *reports) {
      // value_or returns a copy, which the reference keeps alive, so assigning stored_name below
      // does not change the name being compared.
      const std::string& named = report.stored_name.value_or(report.property);
      if (named.empty()) continue;
      for (const MappedProperty& property : map_.properties) {
        if (props::SameName(property.name, named)) {
          // A composed pattern is reported under its first key: a field showing shortStName =
          // "{студ-ф} {студ-и}. {студ-о}." counts as студ-ф. ParsePattern refuses a pattern
          // without keys, so front() exists.
          report.stored_name = std::string(keys[static_cast<std::size_t>(property.keys.front())]);
          break;
        }
      }
    }
    return reports;
  }

  word::Status Save() override { return inner_->Save(); }
  word::Status SaveAs(std::string_view path, word::Replace replace) override {
    return inner_->SaveAs(path, replace);
  }
  word::Status Close() override { return inner_->Close(); }
  word::Status Reload() override { return inner_->Reload(); }

 private:
  // A surname or initial of a person whose full name only is mapped: taken from that name.
  std::optional<std::string> PartOfPerson(int index) {
    // From the first surname on, the keys go in threes: surname, initial of the first name,
    // initial of the patronymic. An index 4 past the first surname gives 4 / 3 = 1, the second
    // person, and part 4 - 3 = 1, the initial of the first name. A change to the order of the keys
    // must keep this layout.
    if (index < props::SurnameIndex(props::kFirstPersonIndex)) return std::nullopt;
    const int person =
        props::kFirstPersonIndex + (index - props::SurnameIndex(props::kFirstPersonIndex)) / 3;
    const int part = index - props::SurnameIndex(person);
    const std::optional<std::size_t> mapped = direct_[static_cast<std::size_t>(person)];
    if (!mapped) return std::nullopt;
    word::Result<word::PropertyValue> full =
        inner_->GetCustomProperty(map_.properties[*mapped].name);
    // A failed read is not reported from here; GetCustomProperty goes on to the written value.
    if (!full) return std::nullopt;
    props::NameParts parts;
    (void)props::SplitFullName(text::Trim(word::RenderAsText(*full)), parts);
    if (part == 0) return parts.surname;
    return props::FirstCharacter(part == 1 ? parts.first_name : parts.patronymic);
  }

  word::DocumentPtr inner_;
  Map map_;
  std::array<std::optional<std::size_t>, props::kPropCount> direct_{};  // property per key
  // Filled only by writes through this object, not from the document, so a new wrapper needs all
  // keys of a composed pattern again before it writes that property.
  KeyValues written_{};
};

}  // namespace

word::Result<std::optional<Map>> StoredMap(word::Document& document) {
  std::string text;
  for (int part = 1; part <= kMaxParts; ++part) {
    word::Result<word::PropertyValue> value = document.GetCustomProperty(PartName(part));
    if (!value) break;
    const std::string* piece = std::get_if<std::string>(&*value);
    // An empty part ends the text just as a missing one does; StoreMap relies on this to retire
    // parts it no longer needs.
    if (piece == nullptr || piece->empty()) break;
    text += *piece;
  }
  if (text.empty()) return std::optional<Map>();
  word::Result<Map> map = ParseMap(text, "в документе");
  if (!map) return word::Fail(map.error());
  // A stored map naming a property the document lacks is an error, not the absence of a map.
  if (word::Status present = CheckProperties(*map, document); !present) {
    return word::Fail(present.error());
  }
  return std::optional<Map>(*std::move(map));
}

word::Status StoreMap(word::Document& document, std::string_view text) {
  const std::vector<std::string> parts = Parts(text);
  if (static_cast<int>(parts.size()) > kMaxParts) {
    return word::Fail(kMapErrorNumber, "карта слишком длинна для документа");
  }
  constexpr int kText = static_cast<int>(word::PropertyType::kString);
  for (int part = 1;; ++part) {
    // Parts left from a longer map are blanked. If three were stored and the new text needs one,
    // the first is overwritten, -2 and -3 become empty, and the missing -4 ends the loop.
    const bool beyond = part > static_cast<int>(parts.size());
    const std::string name = PartName(part);
    const bool exists = document.GetCustomProperty(name).has_value();
    if (beyond && !exists) return {};
    const std::string value = beyond ? std::string() : parts[static_cast<std::size_t>(part - 1)];
    word::Status stored =
        exists ? document.SetCustomProperty(name, value)
               : document.AddCustomProperty(name, word::LinkToContent::kNo, kText, value);
    if (!stored) return stored;
  }
}

word::DocumentPtr MapDocument(word::DocumentPtr inner, Map map) {
  return std::make_shared<MappedDocument>(std::move(inner), std::move(map));
}

// The pointer leads into the document and is valid only while that document lives.
const Map* ServingMap(const word::Document& document) {
  const auto* mapped = dynamic_cast<const MappedDocument*>(&document);
  return mapped == nullptr ? nullptr : &mapped->map();
}

}  // namespace maps

namespace maps {

word::DocumentPtr UnmappedDocument(const word::DocumentPtr& document) {
  const auto* mapped = dynamic_cast<const MappedDocument*>(document.get());
  return mapped == nullptr ? document : mapped->inner();
}

props::KeysOfProperty MappedKeys(const word::Document& document) {
  const Map* map = ServingMap(document);
  // The empty function stands for an unmapped document, so the caller must test it before calling.
  if (map == nullptr) return nullptr;
  // The properties are copied into the function, which can therefore outlive the document.
  return [properties = map->properties](std::string_view property) {
    std::vector<std::string> keys;
    for (const MappedProperty& mapped : properties) {
      // The search goes on after a match, so keys are gathered from each property whose name
      // counts as the same.
      if (!props::SameName(mapped.name, property)) continue;
      for (int key : mapped.keys) {
        keys.emplace_back(props::PropertyKeys()[static_cast<std::size_t>(key)]);
      }
    }
    return keys;
  };
}

}  // namespace maps
