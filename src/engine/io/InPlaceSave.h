#pragma once

// The save that writes the new version into the document itself, for when renaming a new
// file over it would change who reaches it (its owner cannot be kept, it has other hard
// links). The new version first stands whole beside the document, fsynced, under a name the
// next open looks for and with our mark naming the document; only then is the document
// overwritten. A write cut midway (a kill, a crash, a failing disk) is finished by the next
// open from that copy, so a reader meets the old version or the new one, whole. This file
// does not decide when to write in place; the save does.

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/io/FileSystem.h"
#include "word/Error.h"

namespace engine {

// The copy's path beside document_path: ".~save." NAME "#", NAME shortened when too long.
std::string RecoveryCopyPath(std::string_view document_path);

// Puts the finished, fsynced temporary file temp in place as the copy to recover
// document_path (which is the file document) from, size bytes long, and makes that durable.
// On failure the copy may still lie under temp.path; the caller removes it.
[[nodiscard]] SysResult<void> PlaceRecoveryCopy(FileSystem& fs, const TempFile& temp,
                                                const std::string& document_path,
                                                const FileInfo& document, std::uint64_t size);

// Whether a failed copy had begun to write its target.
enum class TargetTouched { kNo, kYes };

// Writes size bytes of from_fd over to_fd from its start, cuts it there and fsyncs it;
// touched tells, after a failure, whether to_fd may have changed.
[[nodiscard]] SysResult<void> CopyContents(FileSystem& fs, int from_fd, int to_fd,
                                           std::uint64_t size, TargetTouched& touched);

// The error of an in-place write that failed after the document was touched: the new version
// waits beside it and the next open puts it in place.
word::Error CutInPlaceSave(int system_error, std::string_view path);

// Finishes an in-place save of the document at path that was cut: when a copy of ours for
// this very file lies beside it, the copy's content goes into the document and the copy is
// removed. Anything else under the copy's name (a link, a FIFO, a file without our mark or
// of someone who cannot write the document, a copy for another file) is left alone. Fails
// when a copy is due but cannot be put in place (the document is then not to be read).
[[nodiscard]] word::Status RecoverCutSave(FileSystem& fs, const std::string& path,
                                          std::string_view display_name);

}  // namespace engine
