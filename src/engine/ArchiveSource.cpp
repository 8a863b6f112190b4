#include "engine/ArchiveSource.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "engine/Errors.h"

namespace engine {

ArchiveSource::ArchiveSource(FileSystem& fs, int fd, const FileInfo& info, std::string display_name)
    : fs_(fs),
      fd_(fd),
      size_(info.size),
      mtime_ns_(info.mtime_ns),
      display_name_(std::move(display_name)) {
  zip_error_init(&error_);
}

ArchiveSource::ArchiveSource(FileSystem& fs, const std::string& bytes, std::string display_name)
    : fs_(fs), bytes_(&bytes), size_(bytes.size()), display_name_(std::move(display_name)) {
  zip_error_init(&error_);
}

ArchiveSource::~ArchiveSource() {
  DiscardTemp();
  if (committed_) (void)fs_.Close(committed_->fd);
  zip_error_fini(&error_);
}

zip_source_t* ArchiveSource::CreateZipSource(zip_error_t* error) {
  return zip_source_function_create(&ArchiveSource::Callback, this, error);
}

void ArchiveSource::SetTarget(SaveTarget target) { target_ = std::move(target); }

std::optional<CommittedFile> ArchiveSource::TakeCommitted() {
  std::optional<CommittedFile> committed = std::move(committed_);
  committed_.reset();
  return committed;
}

zip_int64_t ArchiveSource::Callback(void* userdata, void* data, zip_uint64_t length,
                                    zip_source_cmd_t command) {
  return static_cast<ArchiveSource*>(userdata)->Handle(data, length, command);
}

zip_int64_t ArchiveSource::Handle(void* data, zip_uint64_t length, zip_source_cmd_t command) {
  switch (command) {
    case ZIP_SOURCE_OPEN:
      read_position_ = 0;
      return 0;
    case ZIP_SOURCE_READ:
      return Read(data, length);
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_SEEK: {
      const zip_int64_t position =
          zip_source_seek_compute_offset(read_position_, size_, data, length, &error_);
      if (position < 0) return -1;
      read_position_ = static_cast<std::uint64_t>(position);
      return 0;
    }
    case ZIP_SOURCE_TELL:
      return static_cast<zip_int64_t>(read_position_);
    case ZIP_SOURCE_STAT: {
      zip_stat_t* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &error_);
      if (stat == nullptr) return -1;
      zip_stat_init(stat);
      stat->size = size_;
      stat->mtime = static_cast<time_t>(mtime_ns_ / 1000000000);
      stat->valid = ZIP_STAT_SIZE | ZIP_STAT_MTIME;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&error_, data, length);
    case ZIP_SOURCE_FREE:
      return 0;
    case ZIP_SOURCE_BEGIN_WRITE:
      return BeginWrite();
    case ZIP_SOURCE_WRITE:
      return Write(data, length);
    case ZIP_SOURCE_SEEK_WRITE:
      return SeekWrite(data, length);
    case ZIP_SOURCE_TELL_WRITE:
      return static_cast<zip_int64_t>(write_position_);
    case ZIP_SOURCE_COMMIT_WRITE:
      return CommitWrite();
    case ZIP_SOURCE_ROLLBACK_WRITE:
      DiscardTemp();
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      return ZIP_SOURCE_SUPPORTS_WRITABLE;
    case ZIP_SOURCE_REMOVE:
    default:
      // The engine never empties an archive, so libzip never asks to remove the file.
      zip_error_set(&error_, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

zip_int64_t ArchiveSource::Read(void* data, zip_uint64_t length) {
  if (read_position_ >= size_) return 0;
  const std::uint64_t wanted = std::min<std::uint64_t>(length, size_ - read_position_);
  if (bytes_ != nullptr) {
    std::memcpy(data, bytes_->data() + read_position_, wanted);
    read_position_ += wanted;
    return static_cast<zip_int64_t>(wanted);
  }
  std::uint64_t done = 0;
  auto* out = static_cast<char*>(data);
  while (done < wanted) {
    SysResult<std::size_t> got = fs_.ReadAt(fd_, out + done, wanted - done, read_position_ + done);
    if (!got) return Fail(ZIP_ER_READ, got.error(), FromErrno(got.error(), display_name_));
    if (*got == 0) break;  // the file shrank under us; libzip reports the short archive
    done += *got;
  }
  read_position_ += done;
  return static_cast<zip_int64_t>(done);
}

zip_int64_t ArchiveSource::BeginWrite() {
  if (!target_) {
    zip_error_set(&error_, ZIP_ER_RDONLY, 0);
    return -1;
  }
  DiscardTemp();
  SysResult<TempFile> temp = fs_.CreateTemp(FolderOf(target_->path), FileNameOf(target_->path));
  if (!temp) {
    return Fail(ZIP_ER_TMPOPEN, temp.error(), FromErrno(temp.error(), target_->path));
  }
  temp_ = std::move(*temp);
  write_position_ = 0;
  write_size_ = 0;
  if (SysResult<void> mode = fs_.ChangeMode(temp_->fd, target_->permissions & 07777); !mode) {
    const int error = mode.error();
    DiscardTemp();
    return Fail(ZIP_ER_TMPOPEN, error, FromErrno(error, target_->path));
  }
  return 0;
}

zip_int64_t ArchiveSource::Write(const void* data, zip_uint64_t length) {
  if (!temp_) {
    zip_error_set(&error_, ZIP_ER_INTERNAL, 0);
    return -1;
  }
  const auto* in = static_cast<const char*>(data);
  std::uint64_t done = 0;
  while (done < length) {
    SysResult<std::size_t> written =
        fs_.WriteAt(temp_->fd, in + done, length - done, write_position_ + done);
    if (!written) {
      return Fail(ZIP_ER_WRITE, written.error(), FromErrno(written.error(), target_->path));
    }
    if (*written == 0) return Fail(ZIP_ER_WRITE, EIO, FromErrno(EIO, target_->path));
    done += *written;
  }
  write_position_ += done;
  write_size_ = std::max(write_size_, write_position_);
  return static_cast<zip_int64_t>(done);
}

zip_int64_t ArchiveSource::SeekWrite(void* data, zip_uint64_t length) {
  const auto* args = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, length, &error_);
  if (args == nullptr) return -1;
  std::int64_t base = 0;
  switch (args->whence) {
    case SEEK_SET:
      base = 0;
      break;
    case SEEK_CUR:
      base = static_cast<std::int64_t>(write_position_);
      break;
    case SEEK_END:
      base = static_cast<std::int64_t>(write_size_);
      break;
    default:
      zip_error_set(&error_, ZIP_ER_INVAL, 0);
      return -1;
  }
  const std::int64_t position = base + args->offset;
  if (position < 0) {
    zip_error_set(&error_, ZIP_ER_INVAL, 0);
    return -1;
  }
  write_position_ = static_cast<std::uint64_t>(position);
  return 0;
}

zip_int64_t ArchiveSource::CommitWrite() {
  if (!temp_ || !target_) {
    zip_error_set(&error_, ZIP_ER_INTERNAL, 0);
    return -1;
  }
  if (SysResult<void> synced = fs_.Fsync(temp_->fd); !synced) {
    const int error = synced.error();
    DiscardTemp();
    return Fail(ZIP_ER_WRITE, error, FromErrno(error, target_->path));
  }
  SysResult<FileInfo> written = fs_.StatFd(temp_->fd);
  if (!written) {
    const int error = written.error();
    DiscardTemp();
    return Fail(ZIP_ER_WRITE, error, FromErrno(error, target_->path));
  }
  if (target_->expected) {
    // The last moment to notice another program's save: right before ours replaces it.
    SysResult<FileInfo> current = fs_.StatPath(target_->path);
    if (!current || !current->SameVersion(*target_->expected)) {
      DiscardTemp();
      if (current || current.error() == ENOENT) {
        return Fail(ZIP_ER_CHANGED, 0, ChangedByAnotherProgram(target_->display_name));
      }
      return Fail(ZIP_ER_WRITE, current.error(), FromErrno(current.error(), target_->path));
    }
  }
  if (SysResult<void> renamed = fs_.Rename(temp_->path, target_->path, target_->mode); !renamed) {
    const int error = renamed.error();
    DiscardTemp();
    if (error == EEXIST) {
      return Fail(ZIP_ER_EXISTS, error, FromErrno(error, target_->path));
    }
    return Fail(ZIP_ER_RENAME, error, FromErrno(error, target_->path));
  }
  // The new file is in place and its data is on disk. A failure to sync the folder only
  // risks the rename itself: a crash then brings back the old file, whole. So it does not
  // turn a finished save into a failed one.
  (void)fs_.FsyncFolder(FolderOf(target_->path));
  committed_ = CommittedFile{temp_->fd, *written};
  temp_.reset();
  return 0;
}

void ArchiveSource::DiscardTemp() {
  if (!temp_) return;
  (void)fs_.Close(temp_->fd);
  (void)fs_.Unlink(
      temp_->path);  // a temporary file that cannot be removed stays; nothing else can be done
  temp_.reset();
}

zip_int64_t ArchiveSource::Fail(int zip_code, int system_error, word::Error error) {
  zip_error_set(&error_, zip_code, system_error);
  if (!failure_) failure_ = std::move(error);
  return -1;
}

}  // namespace engine
