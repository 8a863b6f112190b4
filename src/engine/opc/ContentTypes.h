#pragma once

// The package's [Content_Types].xml: the content type of every part, by an Override for the
// part or a Default for its extension.

#include <memory>
#include <string>
#include <string_view>

#include "engine/core/Xml.h"
#include "word/Error.h"

namespace engine {

inline constexpr std::string_view kContentTypesPart = "[Content_Types].xml";

class ContentTypes {
 public:
  // Parses the part's bytes; display_name names the document in errors.
  [[nodiscard]] static word::Result<ContentTypes> Parse(std::string bytes,
                                                        std::string_view display_name);

  // The content type of a part (zip entry name, no leading slash), "" when none is declared.
  // Part names and extensions compare ignoring ASCII case.
  std::string TypeOf(std::string_view part_name) const;
  // Declares (or changes) the Override of a part.
  void SetOverride(std::string_view part_name, std::string_view content_type);
  // Drops the Override of a part, if any.
  void RemoveOverride(std::string_view part_name);

  bool Changed() const { return changed_; }
  // Forgets the changes once they are saved.
  void MarkSaved() { changed_ = false; }
  std::string Serialize() const { return SerializeRaw(*part_); }

 private:
  pugi::xml_node FindOverride(std::string_view part_name) const;

  std::unique_ptr<XmlPart> part_;
  bool changed_ = false;
};

}  // namespace engine
