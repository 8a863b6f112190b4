#pragma once

// Removing a node from a parsed part whatever its depth. pugixml's own remove_child frees a
// subtree recursively, one stack frame per level, and a hostile part may nest elements a
// million deep.

#include <pugixml.hpp>

namespace engine {

// Removes node and everything inside it from its parent, with no recursion. An empty node or
// one without a parent (the document) is left alone.
void RemoveNode(pugi::xml_node node);

}  // namespace engine
