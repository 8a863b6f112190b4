#pragma once

// The bytes under a libzip archive. Reading comes from an open file (through the
// FileSystem) or from memory; writing, which libzip does when an archive with changes is
// closed, goes to a temporary file beside the target, and committing renames that file over
// the target (or to a new name) after an fsync. Nothing libzip does reaches the disk by any
// other way, so every step of a save can be made to fail in tests.

#include <cstdint>
#include <optional>
#include <string>

#include <zip.h>

#include "engine/FileSystem.h"
#include "word/Error.h"

namespace engine {

// Where and how a save writes.
struct SaveTarget {
  std::string path;  // the file to replace or create, symlinks already resolved
  RenameMode mode = RenameMode::kReplace;
  mode_t permissions = 0644;
  // When set, the file at path must still be this version at the moment of the rename.
  std::optional<FileInfo> expected;
  // The name shown in error messages.
  std::string display_name;
};

// The file a successful save left: open for reading, and what it is.
struct CommittedFile {
  int fd = -1;
  FileInfo info;
};

class ArchiveSource {
 public:
  // Reads the open file fd of the given size and modification time; fd stays the caller's.
  ArchiveSource(FileSystem& fs, int fd, const FileInfo& info, std::string display_name);
  // Reads bytes; bytes must outlive this object.
  ArchiveSource(FileSystem& fs, const std::string& bytes, std::string display_name);
  ~ArchiveSource();
  ArchiveSource(const ArchiveSource&) = delete;
  ArchiveSource& operator=(const ArchiveSource&) = delete;

  // A libzip source over this object; libzip owns the returned source, this object must
  // outlive it.
  zip_source_t* CreateZipSource(zip_error_t* error);

  // Arms the next write: where a zip_close writes.
  void SetTarget(SaveTarget target);
  // After a successful zip_close: the new file. The caller owns its fd from then on.
  std::optional<CommittedFile> TakeCommitted();
  // The first failure since the last ClearFailure, as the user should read it.
  const std::optional<word::Error>& Failure() const { return failure_; }
  void ClearFailure() { failure_.reset(); }

 private:
  static zip_int64_t Callback(void* userdata, void* data, zip_uint64_t length,
                              zip_source_cmd_t command);
  zip_int64_t Handle(void* data, zip_uint64_t length, zip_source_cmd_t command);

  zip_int64_t Read(void* data, zip_uint64_t length);
  bool Fill(std::uint64_t position);
  bool FlushWrites();
  zip_int64_t BeginWrite();
  zip_int64_t Write(const void* data, zip_uint64_t length);
  zip_int64_t SeekWrite(void* data, zip_uint64_t length);
  zip_int64_t CommitWrite();
  void DiscardTemp();
  // Removes what earlier saves of the target that never ended left beside it.
  void RemoveAbandonedTemps();
  zip_int64_t Fail(int zip_code, int system_error, word::Error error);

  FileSystem& fs_;
  int fd_ = -1;
  const std::string* bytes_ = nullptr;
  std::uint64_t size_ = 0;
  std::int64_t mtime_ns_ = 0;
  std::uint64_t read_position_ = 0;
  std::string display_name_;
  // libzip reads and writes in pieces of a few kilobytes; both sides are buffered so that a
  // save of a large document makes a few hundred system calls, not tens of thousands. The
  // read buffer grows while reading goes on sequentially, so that opening stays small.
  std::string read_buffer_;
  std::uint64_t read_buffer_start_ = 0;
  std::uint64_t last_read_end_ = 0;
  std::size_t read_ahead_ = 0;
  std::string write_buffer_;
  std::uint64_t write_buffer_start_ = 0;

  std::optional<SaveTarget> target_;
  std::optional<TempFile> temp_;
  std::uint64_t write_position_ = 0;
  std::uint64_t write_size_ = 0;
  std::optional<CommittedFile> committed_;

  zip_error_t error_;
  std::optional<word::Error> failure_;
};

}  // namespace engine
