#pragma once

// A relationships part (_rels/.rels, word/_rels/document.xml.rels, …): which parts a part
// refers to, by relationship type.

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Xml.h"
#include "word/Error.h"

namespace engine {

// Where a relationship's target lies: a part of the package, or a resource outside it.
enum class TargetMode { kInternal, kExternal };

struct Relationship {
  std::string id;
  std::string type;
  std::string target;  // as written: a URI relative to the source part, or absolute
  bool external = false;
};

class Relationships {
 public:
  // Parses the part's bytes; display_name names the document in errors.
  [[nodiscard]] static word::Result<Relationships> Parse(std::string bytes,
                                                         std::string_view display_name);
  // An empty relationships part.
  static Relationships CreateEmpty();

  std::vector<Relationship> All() const;
  // The first relationship of one of the types whose target lies where mode says, or nullopt.
  std::optional<Relationship> FindByType(std::initializer_list<std::string_view> types,
                                         TargetMode mode) const;
  // Adds a relationship under a fresh Id ("rId" and a number no other Id uses); returns it.
  std::string Add(std::string_view type, std::string_view target, TargetMode mode);
  // Points relationship id at target.
  void SetTarget(std::string_view id, std::string_view target, TargetMode mode);
  // Removes relationship id, if present.
  void Remove(std::string_view id);

  bool Changed() const { return changed_; }
  // Forgets the changes once they are saved.
  void MarkSaved() { changed_ = false; }
  std::string Serialize() const { return SerializeRaw(*part_); }

 private:
  pugi::xml_node FindById(std::string_view id) const;

  std::unique_ptr<XmlPart> part_;
  bool changed_ = false;
};

// The relationships part of a part: "word/document.xml" → "word/_rels/document.xml.rels";
// the package itself ("") → "_rels/.rels".
std::string RelationshipsPartOf(std::string_view part_name);

// The part name (zip entry name) a relative or absolute target of source_part refers to:
// percent-encoding undone first, then "." and ".." resolved. "" when the target names no
// valid part of the package (it leaves it, has a query, a fragment, a backslash, a scheme or
// drive letter, an encoded slash or a control character).
std::string ResolveTarget(std::string_view source_part, std::string_view target);

}  // namespace engine
