/*
 * Lets libzip read an archive from an open file or from memory and save it by way of a temporary
 * file in the target's folder. libzip drives it through Callback, and Handle sends each command to
 * its method. Reads go through a read-ahead buffer, writes through a buffer that is flushed to the
 * temporary file. SetTarget must come before a write begins; CommitWrite then renames the finished
 * file over the target and keeps its descriptor for TakeCommitted. Failures go through Fail, or
 * only into error_ where no file operation was involved.
 */
#include "engine/ArchiveSource.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include "engine/Errors.h"

namespace engine {
namespace {

// Caps the read-ahead and is the fill level at which buffered writes are flushed: 1 MiB.
constexpr std::size_t kMaxBuffer = 1 << 20;
constexpr std::size_t kMinReadAhead = 16 << 10;
// A temporary file of an earlier save of the same file that nobody touched for this long was
// left by a save that never ended (the process was killed, the machine lost power). A save
// that still runs writes its file all the time and renames it a moment after the last write.
constexpr std::chrono::minutes kAbandonedTempAge{5};

}  // namespace

// The descriptor is only borrowed: the destructor does not close it.
ArchiveSource::ArchiveSource(FileSystem& fs, int fd, const FileInfo& info, std::string display_name)
    : fs_(fs),
      fd_(fd),
      size_(info.size),
      mtime_ns_(info.mtime_ns),
      display_name_(std::move(display_name)) {
  zip_error_init(&error_);
}

// Keeps a pointer to bytes, not a copy, so the string must outlive this object and stay unchanged.
ArchiveSource::ArchiveSource(FileSystem& fs, const std::string& bytes, std::string display_name)
    : fs_(fs), bytes_(&bytes), size_(bytes.size()), display_name_(std::move(display_name)) {
  zip_error_init(&error_);
}

// Removes a save that was never committed, and closes a committed file that nobody took over.
ArchiveSource::~ArchiveSource() {
  DiscardTemp();
  if (committed_) (void)fs_.Close(committed_->fd);
  zip_error_fini(&error_);
}

// The zip source holds a bare pointer to this object, which must therefore outlive it. Freeing the
// source does not free the object.
zip_source_t* ArchiveSource::CreateZipSource(zip_error_t* error) {
  return zip_source_function_create(&ArchiveSource::Callback, this, error);
}

void ArchiveSource::SetTarget(SaveTarget target) { target_ = std::move(target); }

std::optional<CommittedFile> ArchiveSource::TakeCommitted() {
  std::optional<CommittedFile> committed = std::move(committed_);
  // A moved-from optional still counts as engaged; without the reset the destructor would close
  // the descriptor just handed over.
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
      // Opening only rewinds and closing does nothing, so libzip may open the source again and
      // again over the same descriptor.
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
    // Giving up a save touches the temporary file alone; the target was not yet changed.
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

// Loads the buffer from position, which Read has checked to lie below size_. Reading straight
// through fetches 16 KiB, then 32, then 64, up to 1 MiB.
bool ArchiveSource::Fill(std::uint64_t position) {
  // Sequential reading (copying entries) doubles the read-ahead; a jump starts small again.
  read_ahead_ = position == last_read_end_ && read_ahead_ > 0
                    ? std::min<std::size_t>(read_ahead_ * 2, kMaxBuffer)
                    : kMinReadAhead;
  const std::uint64_t wanted = std::min<std::uint64_t>(read_ahead_, size_ - position);
  read_buffer_.resize(static_cast<std::size_t>(wanted));
  std::uint64_t done = 0;
  while (done < wanted) {
    SysResult<std::size_t> got =
        fs_.ReadAt(fd_, read_buffer_.data() + done, wanted - done, position + done);
    if (!got) {
      // Emptied so that a later Read cannot take the half-filled buffer for valid data.
      read_buffer_.clear();
      Fail(ZIP_ER_READ, got.error(), FromErrno(got.error(), display_name_));
      return false;
    }
    if (*got == 0) break;  // the file shrank under us; libzip reports the short archive
    done += *got;
  }
  read_buffer_.resize(static_cast<std::size_t>(done));
  read_buffer_start_ = position;
  return true;
}

// May return less than was asked, and 0 at the end. With bytes 0 to 16383 buffered and the
// position at 16000, a request for 1000 bytes gives 384; the next call refills.
zip_int64_t ArchiveSource::Read(void* data, zip_uint64_t length) {
  if (read_position_ >= size_) return 0;
  const std::uint64_t wanted = std::min<std::uint64_t>(length, size_ - read_position_);
  if (bytes_ != nullptr) {
    std::memcpy(data, bytes_->data() + read_position_, wanted);
    read_position_ += wanted;
    return static_cast<zip_int64_t>(wanted);
  }
  const bool buffered = read_position_ >= read_buffer_start_ &&
                        read_position_ < read_buffer_start_ + read_buffer_.size();
  if (!buffered && !Fill(read_position_)) return -1;
  const std::uint64_t offset = read_position_ - read_buffer_start_;
  const std::uint64_t count = std::min<std::uint64_t>(wanted, read_buffer_.size() - offset);
  std::memcpy(data, read_buffer_.data() + offset, count);
  read_position_ += count;
  // Fill compares its position with this end to recognise sequential reading.
  last_read_end_ = read_buffer_start_ + read_buffer_.size();
  return static_cast<zip_int64_t>(count);
}

// Writes the whole buffer at write_buffer_start_, looping because one call may write only a part,
// then moves the start past it. An empty buffer succeeds at once.
bool ArchiveSource::FlushWrites() {
  std::uint64_t done = 0;
  while (done < write_buffer_.size()) {
    SysResult<std::size_t> written =
        fs_.WriteAt(temp_->fd, write_buffer_.data() + done, write_buffer_.size() - done,
                    write_buffer_start_ + done);
    // A write of 0 bytes is turned into an I/O error, as the loop would otherwise never end.
    const int error = !written ? written.error() : *written == 0 ? EIO : 0;
    if (error != 0) {
      write_buffer_.clear();
      Fail(ZIP_ER_WRITE, error, FromErrno(error, target_->path));
      return false;
    }
    done += *written;
  }
  write_buffer_start_ += write_buffer_.size();
  write_buffer_.clear();
  return true;
}

zip_int64_t ArchiveSource::BeginWrite() {
  if (!target_) {
    zip_error_set(&error_, ZIP_ER_RDONLY, 0);
    return -1;
  }
  // An earlier attempt may have left its temporary file behind.
  DiscardTemp();
  // Created in the target's own folder because a rename replaces a file atomically only within one
  // file system.
  SysResult<TempFile> temp = fs_.CreateTemp(FolderOf(target_->path), FileNameOf(target_->path));
  if (!temp) {
    return Fail(ZIP_ER_TMPOPEN, temp.error(), FromErrno(temp.error(), target_->path));
  }
  temp_ = std::move(*temp);
  write_position_ = 0;
  write_size_ = 0;
  write_buffer_.clear();
  write_buffer_start_ = 0;
  // The extra 64 KiB let a piece of up to that size cross the flush limit without a reallocation.
  write_buffer_.reserve(kMaxBuffer + (64 << 10));
  // Set before any data is written, so the file has the target's permissions when it takes its
  // place. The mask drops the file type bits.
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
  // The buffer holds one unbroken run that ends at write_position_. When the position is
  // elsewhere, the run is flushed and a new one starts there.
  if (write_position_ != write_buffer_start_ + write_buffer_.size()) {
    if (!FlushWrites()) return -1;
    write_buffer_start_ = write_position_;
  }
  write_buffer_.append(static_cast<const char*>(data), length);
  write_position_ += length;
  // The furthest byte written, not the sum: after 1000 bytes, going back to 100 and writing 50
  // leaves it at 1000. SEEK_END counts from here.
  write_size_ = std::max(write_size_, write_position_);
  if (write_buffer_.size() >= kMaxBuffer && !FlushWrites()) return -1;
  return static_cast<zip_int64_t>(length);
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
  // After 5000 bytes, SEEK_END with offset -22 gives 4978.
  const std::int64_t position = base + args->offset;
  if (!FlushWrites()) return -1;  // what is buffered belongs where it was written
  write_buffer_start_ = static_cast<std::uint64_t>(std::max<std::int64_t>(position, 0));
  if (position < 0) {
    zip_error_set(&error_, ZIP_ER_INVAL, 0);
    return -1;
  }
  write_position_ = static_cast<std::uint64_t>(position);
  return 0;
}

// The order is what protects the old file: flush, sync, check the target, and only then rename.
// Until the rename each failure discards the temporary file and leaves the target as it was.
zip_int64_t ArchiveSource::CommitWrite() {
  if (!temp_ || !target_) {
    zip_error_set(&error_, ZIP_ER_INTERNAL, 0);
    return -1;
  }
  if (!FlushWrites()) {
    DiscardTemp();
    return -1;
  }
  // The data must be on disk before the rename, or a crash could leave the target's name on an
  // incomplete file.
  if (SysResult<void> synced = fs_.Fsync(temp_->fd); !synced) {
    const int error = synced.error();
    DiscardTemp();
    return Fail(ZIP_ER_WRITE, error, FromErrno(error, target_->path));
  }
  // Taken after the last write, so the information passed on with the descriptor describes the
  // finished file.
  SysResult<FileInfo> written = fs_.StatFd(temp_->fd);
  if (!written) {
    const int error = written.error();
    DiscardTemp();
    return Fail(ZIP_ER_WRITE, error, FromErrno(error, target_->path));
  }
  if (target_->expected) {
    // The last moment to notice another program's save: right before ours replaces it.
    SysResult<FileInfo> current = fs_.StatPath(target_->path);
    // A target that has vanished counts as changed too, which is why ENOENT gets the same error as
    // a different version. Other errors mean that the check itself failed.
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
    // Has its own code so that a caller can tell an existing target from a rename that failed for
    // another reason.
    if (error == EEXIST) {
      return Fail(ZIP_ER_EXISTS, error, FromErrno(error, target_->path));
    }
    return Fail(ZIP_ER_RENAME, error, FromErrno(error, target_->path));
  }
  // The new file is in place and its data is on disk. A failure to sync the folder only
  // risks the rename itself: a crash then brings back the old file, whole. So it does not
  // turn a finished save into a failed one.
  (void)fs_.FsyncFolder(FolderOf(target_->path));
  write_buffer_.shrink_to_fit();
  // The descriptor passes from temp_ to committed_ and stays open. temp_ is then reset directly,
  // because DiscardTemp would close it.
  committed_ = CommittedFile{temp_->fd, *written};
  temp_.reset();
  RemoveAbandonedTemps();
  return 0;
}

void ArchiveSource::RemoveAbandonedTemps() {
  // Tidying up only: the save is done whatever happens here.
  const auto before = std::chrono::system_clock::now() - kAbandonedTempAge;
  // Files last touched before this moment qualify: at 12:00 that means before 11:55.
  const std::int64_t before_ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(before.time_since_epoch()).count();
  SysResult<std::vector<std::string>> old =
      fs_.ListOldTemps(FolderOf(target_->path), FileNameOf(target_->path), before_ns);
  if (!old) return;
  for (const std::string& path : *old) (void)fs_.Unlink(path);
}

// Can be called at any time: without a temporary file it only frees the buffer.
void ArchiveSource::DiscardTemp() {
  write_buffer_.clear();
  write_buffer_.shrink_to_fit();
  if (!temp_) return;
  (void)fs_.Close(temp_->fd);
  (void)fs_.Unlink(
      temp_->path);  // a temporary file that cannot be removed stays; nothing else can be done
  temp_.reset();
}

// Keeps the first failure, which is the cause, while error_ takes the latest code for libzip. The
// -1 lets callers return the call directly.
zip_int64_t ArchiveSource::Fail(int zip_code, int system_error, word::Error error) {
  zip_error_set(&error_, zip_code, system_error);
  if (!failure_) failure_ = std::move(error);
  return -1;
}

}  // namespace engine
