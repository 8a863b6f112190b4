#include "engine/core/RemoveNode.h"

namespace engine {

void RemoveNode(pugi::xml_node node) {
  pugi::xml_node parent = node.parent();
  if (!node || !parent) return;
  // Leaves first, from the bottom up: freeing a node without children never recurses.
  pugi::xml_node current = node;
  for (;;) {
    while (const pugi::xml_node child = current.last_child()) current = child;
    if (current == node) break;
    pugi::xml_node up = current.parent();
    up.remove_child(current);
    current = up;
  }
  parent.remove_child(node);
}

}  // namespace engine
