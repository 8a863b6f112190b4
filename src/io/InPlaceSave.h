#pragma once

// The save that writes the new version into the document itself, for when renaming a new
// file over it would change who reaches it (its owner cannot be kept, it has other hard
// links). The new version first stands whole beside the document, fsynced, under a name the
// next open looks for; only then is the document marked as being written and overwritten. A
// write cut midway (a kill, a crash, a failing disk) is finished by the next open from that
// copy, so a reader meets the old version or the new one, whole. This file does not decide
// when to write in place; the save does.
//
// One random identifier ties the copy to the very version being written: the copy's mark
// holds it, and so does the document's own mark, set once the copy is durable and removed
// once the document holds the new version whole. A copy whose identifier the document does
// not carry belongs to no cut save of this file (a save that never touched it, another file
// since put under the same name, even on the same inode number): it is never put in place.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <sys/types.h>

#include "io/FileSystem.h"
#include "word/Error.h"

namespace engine {

// Tells the user about something the program passed over (a file it would not trust).
using Notice = std::function<void(const std::string&)>;

// The copy's path beside document_path: ".~save." NAME "#", NAME shortened when too long.
std::string RecoveryCopyPath(std::string_view document_path);
// Where the copy of the save id goes when the usual name is taken by a file that is not ours:
// ".~save." NAME "#" id.
std::string RecoveryCopyPath(std::string_view document_path, std::string_view id);

// A fresh identifier for one in-place save.
std::string NewSaveId();

// Puts the finished, fsynced temporary file temp in place as the copy to recover
// document_path (which is the file document) from, size bytes long, for the save id, and
// makes that durable; copy_path tells where it went. A file of someone else under the
// copy's usual name is passed over (with a notice) for the name of the id. On failure the
// copy may still lie under temp.path; the caller removes it.
[[nodiscard]] SysResult<void> PlaceRecoveryCopy(FileSystem& fs, const TempFile& temp,
                                                const std::string& document_path,
                                                const FileInfo& document, std::uint64_t size,
                                                std::string_view id, std::string& copy_path,
                                                const Notice& notice = nullptr);

// The mark of a document being written in place by the save id: set (and synced) once the
// copy is durable; from then on a cut write is finished from the copy.
std::string WritingMark(std::string_view id);
// Takes the mark away once the document holds the new version whole, durably; the copy may
// go only after this succeeded.
[[nodiscard]] SysResult<void> UnmarkWriting(FileSystem& fs, int document_fd);

// A copy made by someone other than the document's owner is given an ACL entry that lets
// the owner read and write it, so that the owner can finish a save the other user left cut.
// Nobody else gains any access: the other entries keep what they had.
[[nodiscard]] SysResult<void> LetOwnerReachCopy(FileSystem& fs, int copy_fd,
                                                const FileInfo& document);

// True when the user uid may write the document (file info document, its access ACL acl in
// the kernel's form, empty when it has none): its owner, root, a user or a group member the
// mode or the ACL lets write. Group membership is the user database's, not a file's group.
bool MayWrite(uid_t uid, const FileInfo& document, std::string_view acl);

// Whether a failed copy had begun to write its target.
enum class TargetTouched { kNo, kYes };

// Writes size bytes of from_fd over to_fd from its start, cuts it there and fsyncs it;
// touched tells, after a failure, whether to_fd may have changed.
[[nodiscard]] SysResult<void> CopyContents(FileSystem& fs, int from_fd, int to_fd,
                                           std::uint64_t size, TargetTouched& touched);

// The error of an in-place write that failed after the document was touched: the new version
// waits beside it and the next open puts it in place.
word::Error CutInPlaceSave(int system_error, std::string_view path);

// Finishes an in-place save of the document at path that was cut: only when the document
// carries the mark of a save being written, and a copy made for that very save by someone
// who may write the document lies beside it, the copy's content goes into the document and
// the copy is removed. Anything else under the copy's names (a link, a FIFO, a socket, a file
// we may not read, without our mark, of a stranger, of another save) is left alone, and
// passed over with a notice. Fails when the document is marked but cannot be finished (no
// trustworthy copy, or the reader may not write it): it may be half written, not to be read.
// kRemoveStale also removes a copy of ours that no save needs any more (its save finished,
// or never touched the document): only an open that holds the document's lock may, as a
// save of another process could otherwise be between placing its copy and marking the
// document.
enum class CopyTidy { kLeave, kRemoveStale };
[[nodiscard]] word::Status RecoverCutSave(FileSystem& fs, const std::string& path,
                                          std::string_view display_name,
                                          const Notice& notice = nullptr,
                                          CopyTidy tidy = CopyTidy::kLeave);

}  // namespace engine
