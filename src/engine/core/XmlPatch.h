#pragma once

// Writing a parsed part back without serialising all of it: the elements that changed are
// serialised as SerializeRaw would write them, and every other byte is copied as it was
// read. A part read again from the patched bytes is the document SerializeRaw writes.

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "engine/core/ByteSink.h"
#include "engine/core/Xml.h"

namespace engine {

// One element of the part as read: the bytes [begin, end) of XmlPart::original, from its
// '<' to the end of its end tag, and the element now.
struct PatchRange {
  std::size_t begin = 0;
  std::size_t end = 0;
  pugi::xml_node element;
};

// One past the end tag of the element whose start tag begins at bytes[begin] ('<'), skipping
// comments, CDATA sections and processing instructions inside it; nullopt when the bytes
// there are no element that ends.
std::optional<std::size_t> ElementEnd(std::string_view bytes, std::size_t begin);

// The ranges of XmlPart::original that hold elements, in order, those inside another one
// left out; nullopt when some element cannot be found in the bytes as read (the part kept
// no copy, or the element was made or renamed after the parse).
[[nodiscard]] std::optional<std::vector<PatchRange>> PlanPatch(
    const XmlPart& part, const std::vector<pugi::xml_node>& elements);

// Writes part.original into sink with every range replaced by its element as it is now.
void WritePatched(const XmlPart& part, const std::vector<PatchRange>& ranges, ByteSink& sink);

}  // namespace engine
