#pragma once

// A file LibreOffice stored, put in place by the engine's one commit: the file replaced keeps
// its owner, group, mode, ACL, extended attributes and hard links (written in place where a
// rename would lose them), a document another program changed since it was read is refused,
// and every step goes through the FileSystem, so that tests reach it with their faults.

#include <optional>
#include <string>
#include <string_view>

#include "io/FileSystem.h"
#include "word/Automation.h"

namespace office {

struct StoreTarget {
  std::string path;  // absolute, as the user gave it (a link there is followed)
  word::Replace replace = word::Replace::kYes;
  // The version read when the document was opened: the file must still be it. nullopt for a
  // new name.
  std::optional<engine::FileInfo> expected;
  std::string display_name;
};

// Puts the file at stored (in our private store folder) in place as target and gives what the
// file in place is now. stored is left where it is: its folder goes with it.
[[nodiscard]] word::Result<engine::FileInfo> CommitStoredFile(engine::FileSystem& fs,
                                                              const std::string& stored,
                                                              const StoreTarget& target);

}  // namespace office
