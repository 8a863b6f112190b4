#pragma once

// Whether a document just opened can be saved where it is, told to the user at open rather
// than at the first Save: a file without write permission, a folder that takes no new file
// (a save writes the new version beside the document first), a read-only file system.

#include <optional>
#include <string>

namespace app {

// Why the document at path cannot be saved, as a message for the user that names the file,
// the reason and what to do; nullopt when nothing in the way is seen (a save may still fail
// for reasons only the save meets, such as a full disk).
std::optional<std::string> ReadOnlyNotice(const std::string& path);

}  // namespace app
