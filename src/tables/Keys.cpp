/*
 * Strips the blanks around a name and then folds its case.
 */
#include "tables/Keys.h"

#include "engine/core/UnicodeText.h"

namespace tables {

std::string KeyForm(std::string_view name) {
  constexpr std::string_view kNoBreakSpace = "\xC2\xA0";
  // A pass takes each kind of blank off each end at most once, so mixed runs such as tab, space,
  // tab need further passes until one removes nothing.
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
  return engine::FoldCase(name);
}

}  // namespace tables
