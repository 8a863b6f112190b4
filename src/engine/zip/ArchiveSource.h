#pragma once

// The bytes under a zip archive. Reading comes from an open file (through the FileSystem) or
// from memory; writing goes to a temporary file beside the target, and committing renames
// that file over the target (or to a new name) after an fsync. Nothing reaches the disk by any
// other way, so every step of a save can be made to fail in tests.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

#include "io/FileSystem.h"
#include "io/InPlaceSave.h"
#include "word/Error.h"

namespace engine {

// Where and how a save writes.
struct SaveTarget {
  std::string path;  // the file to replace or create, symlinks already resolved
  RenameMode mode = RenameMode::kReplace;
  // The mode of a new file, before the umask takes its bits away; unused with identity_of.
  mode_t permissions = 0644;
  // The file (symlinks resolved) whose owner, group, mode, ACL and extended attributes the
  // new file keeps: the one it replaces. Where a rename could not keep them all, or the file
  // has other hard links, the new version is written into that file in place.
  std::optional<std::string> identity_of;
  // When set, the file at path must still be this version at the moment of the rename.
  std::optional<FileInfo> expected;
  // The name shown in error messages.
  std::string display_name;
  // Remove what earlier saves of the same file that never ended left beside it.
  bool remove_abandoned_temps = true;
  // Who syncs the folder after the rename: kByCaller leaves it to the caller.
  FolderSync folder_sync = FolderSync::kEachSave;
  // Hears of files beside the document the save passed over.
  Notice notice;
};

// The file a successful save left: open for reading, and what it is.
struct CommittedFile {
  int fd = -1;
  FileInfo info;
};

class ArchiveSource {
 public:
  // Reads the open file fd of the given size; fd stays the caller's.
  ArchiveSource(FileSystem& fs, int fd, const FileInfo& info, std::string display_name);
  // Reads bytes; bytes must outlive this object.
  ArchiveSource(FileSystem& fs, const std::string& bytes, std::string display_name);
  ~ArchiveSource();
  ArchiveSource(const ArchiveSource&) = delete;
  ArchiveSource& operator=(const ArchiveSource&) = delete;

  std::uint64_t size() const { return size_; }
  // Reads length bytes at position into data; a file that ends sooner is a damaged one.
  [[nodiscard]] word::Status ReadAt(std::uint64_t position, void* data, std::size_t length);
  // The same into a string.
  [[nodiscard]] word::Result<std::string> ReadString(std::uint64_t position, std::size_t length);

  // Starts writing a new file for target, in a temporary file beside it.
  [[nodiscard]] word::Status BeginWrite(SaveTarget target);
  // Appends bytes to the new file.
  [[nodiscard]] word::Status Write(std::string_view bytes);
  // Appends length bytes of the file being read, from position, to the new file; a long
  // piece is copied inside the kernel where it can be.
  [[nodiscard]] word::Status Copy(std::uint64_t position, std::uint64_t length);
  // The bytes written so far.
  std::uint64_t WrittenSize() const { return write_position_; }
  // Puts the new file in place: fsync, the last check of the target, rename.
  [[nodiscard]] word::Status CommitWrite();
  // Drops the new file, if one is being written.
  void DiscardTemp();
  // After a successful CommitWrite: the new file. The caller owns its fd from then on.
  std::optional<CommittedFile> TakeCommitted();
  // True when a failed in-place write had already changed the file being read: what was read
  // from it before no longer stands, and the next open finishes the save.
  bool OriginalTouched() const { return original_touched_; }

 private:
  // Reads into the buffer from position, length bytes at least where the file has them.
  [[nodiscard]] word::Status Fill(std::uint64_t position, std::size_t length);
  // Reads straight from the file into data, past the read buffer.
  [[nodiscard]] word::Status ReadDirect(std::uint64_t position, char* data, std::size_t length);
  [[nodiscard]] word::Status FlushWrites();
  // Copies from position inside the kernel, as far as it can; what is left (when the kernel
  // cannot copy between these files) stays in position and length.
  [[nodiscard]] word::Status KernelCopy(std::uint64_t& position, std::uint64_t& length);
  [[nodiscard]] word::Status FailWrite(int error);
  // The error of a folder that refused a new file or a rename (read-only, sticky).
  word::Error FolderRefusal(int error) const;
  // Removes what earlier saves of the target that never ended left beside it.
  void RemoveAbandonedTemps();
  // Gives the new file the identity of target_->identity_of, or decides to write in place.
  [[nodiscard]] word::Status KeepIdentity();
  // The commit of an in-place save: the copy beside the target, then the target itself.
  [[nodiscard]] word::Status CommitInPlace(const FileInfo& written);

  FileSystem& fs_;
  int fd_ = -1;
  const std::string* bytes_ = nullptr;
  std::uint64_t size_ = 0;
  std::string display_name_;
  // Reads and writes are buffered so that a save of a large document makes a few hundred
  // system calls, not tens of thousands. The read buffer grows while reading goes on
  // sequentially, so that opening stays small.
  std::string read_buffer_;
  std::uint64_t read_buffer_start_ = 0;
  std::uint64_t last_read_end_ = 0;
  std::size_t read_ahead_ = 0;
  std::string write_buffer_;
  std::uint64_t write_buffer_start_ = 0;

  std::optional<SaveTarget> target_;
  std::optional<TempFile> temp_;
  std::uint64_t write_position_ = 0;
  bool kernel_copy_ = true;  // until the kernel says it cannot copy between these files
  std::optional<CommittedFile> committed_;
  std::optional<FileInfo> identity_;  // the file replaced, as it was when the write began
  bool in_place_ = false;
  bool original_touched_ = false;
};

}  // namespace engine
