/*
 * Both lookups scan the table in index order and return the first match. Typed names are compared
 * after stripping and folding, stored names by SameName alone.
 */
#include "props/Keys.h"

#include "props/Text.h"

namespace props {

std::string KeyForm(std::string_view name) {
  constexpr std::string_view kNoBreakSpace = "\xC2\xA0";
  // Passes repeat until one strips nothing, because removing a blank can expose another kind
  // already tried: in "\t тема" the first pass removes the tab, the second the space.
  for (bool trimmed = true; trimmed;) {
    trimmed = false;
    for (const std::string_view blank :
         {std::string_view(" "), std::string_view("\t"), std::string_view("\r"),
          std::string_view("\n"), kNoBreakSpace}) {
      if (name.starts_with(blank)) {
        name.remove_prefix(blank.size());
        trimmed = true;
      }
      if (name.ends_with(blank)) {
        name.remove_suffix(blank.size());
        trimmed = true;
      }
    }
  }
  return FoldedName(name);
}

int TypedKeyIndex(std::string_view typed, const PropertyTable& table) {
  const std::string form = KeyForm(typed);
  for (int i = 0; i < kPropCount; ++i) {
    if (KeyForm(table.PropNames[static_cast<std::size_t>(i)]) == form) return i;
  }
  return -1;
}

int StoredKeyIndex(std::string_view stored, const PropertyTable& table) {
  for (int i = 0; i < kPropCount; ++i) {
    if (SameName(table.PropNames[static_cast<std::size_t>(i)], stored)) return i;
  }
  return -1;
}

}  // namespace props
