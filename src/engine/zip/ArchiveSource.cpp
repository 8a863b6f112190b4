#include "engine/zip/ArchiveSource.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>
#include <vector>

#include "io/InPlaceSave.h"
#include "word/Errors.h"

namespace engine {
namespace {

constexpr std::size_t kMaxBuffer = 1 << 20;
// A piece at least this long, outside the buffer, is read straight where it is wanted.
constexpr std::size_t kDirectRead = 16 << 10;
// What a read away from the last one fetches at least: a local header with its name and extra
// field, as opening checks one of every entry; sequential reading doubles it from there.
constexpr std::size_t kJumpRead = 1 << 10;
// Pieces at least this long are copied by the kernel, where it can: below it the system
// calls of flushing the buffer first would cost more than passing the bytes through it.
constexpr std::uint64_t kMinKernelCopy = 64 << 10;

// The errors of a kernel copy that only mean "not here": copy through memory instead.
bool KernelCannotCopy(int error) {
  return error == ENOSYS || error == EXDEV || error == EINVAL || error == EOPNOTSUPP;
}
// A temporary file of an earlier save of the same file that nobody touched for this long was
// left by a save that never ended (the process was killed, the machine lost power). A save
// that still runs writes its file all the time and renames it a moment after the last write.
constexpr std::chrono::minutes kAbandonedTempAge{5};

}  // namespace

ArchiveSource::ArchiveSource(FileSystem& fs, int fd, const FileInfo& info, std::string display_name)
    : fs_(fs), fd_(fd), size_(info.size), display_name_(std::move(display_name)) {}

ArchiveSource::ArchiveSource(FileSystem& fs, const std::string& bytes, std::string display_name)
    : fs_(fs), bytes_(&bytes), size_(bytes.size()), display_name_(std::move(display_name)) {}

ArchiveSource::~ArchiveSource() {
  DiscardTemp();
  if (committed_) (void)fs_.Close(committed_->fd);
}

std::optional<CommittedFile> ArchiveSource::TakeCommitted() {
  std::optional<CommittedFile> committed = committed_;
  committed_.reset();
  return committed;
}

word::Status ArchiveSource::Fill(std::uint64_t position, std::size_t length) {
  // Sequential reading (copying entries) doubles the read-ahead; a jump starts small again,
  // so that a document of many entries is not read a large piece at every one of them.
  read_ahead_ = position == last_read_end_ && read_ahead_ > 0
                    ? std::min<std::size_t>(read_ahead_ * 2, kMaxBuffer)
                    : kJumpRead;
  read_ahead_ = std::max(read_ahead_, std::min(length, kMaxBuffer));
  const std::uint64_t wanted = std::min<std::uint64_t>(read_ahead_, size_ - position);
  read_buffer_.resize(static_cast<std::size_t>(wanted));
  std::uint64_t done = 0;
  while (done < wanted) {
    SysResult<std::size_t> got =
        fs_.ReadAt(fd_, read_buffer_.data() + done, wanted - done, position + done);
    if (!got) {
      read_buffer_.clear();
      return word::Fail(word::FromErrno(got.error(), display_name_));
    }
    if (*got == 0) break;  // the file shrank under us
    done += *got;
  }
  read_buffer_.resize(static_cast<std::size_t>(done));
  read_buffer_start_ = position;
  last_read_end_ = position + done;
  return {};
}

word::Status ArchiveSource::ReadDirect(std::uint64_t position, char* data, std::size_t length) {
  std::size_t done = 0;
  while (done < length) {
    SysResult<std::size_t> got = fs_.ReadAt(fd_, data + done, length - done, position + done);
    if (!got) return word::Fail(word::FromErrno(got.error(), display_name_));
    if (*got == 0) {
      return word::Fail(
          word::DamagedPackage(display_name_, "файл короче, чем говорит его оглавление"));
    }
    done += *got;
  }
  last_read_end_ = position + length;
  return {};
}

word::Status ArchiveSource::ReadAt(std::uint64_t position, void* data, std::size_t length) {
  if (position > size_ || length > size_ - position) {
    return word::Fail(
        word::DamagedPackage(display_name_, "файл короче, чем говорит его оглавление"));
  }
  if (bytes_ != nullptr) {
    std::memcpy(data, bytes_->data() + position, length);
    return {};
  }
  auto* out = static_cast<char*>(data);
  // A large piece that the buffer does not hold goes straight where it is wanted.
  const bool in_buffer =
      position >= read_buffer_start_ && position < read_buffer_start_ + read_buffer_.size();
  if (!in_buffer && length >= kDirectRead) return ReadDirect(position, out, length);
  while (length > 0) {
    // The rest of a large piece, past what the buffer holds, goes straight where it is wanted.
    if (position == read_buffer_start_ + read_buffer_.size() && length >= kDirectRead) {
      return ReadDirect(position, out, length);
    }
    const bool buffered =
        position >= read_buffer_start_ && position < read_buffer_start_ + read_buffer_.size();
    if (!buffered) {
      if (word::Status filled = Fill(position, length); !filled) return filled;
      if (read_buffer_.empty()) {
        return word::Fail(
            word::DamagedPackage(display_name_, "файл короче, чем говорит его оглавление"));
      }
    }
    const std::uint64_t offset = position - read_buffer_start_;
    const std::size_t count =
        static_cast<std::size_t>(std::min<std::uint64_t>(length, read_buffer_.size() - offset));
    std::memcpy(out, read_buffer_.data() + offset, count);
    out += count;
    position += count;
    length -= count;
  }
  return {};
}

word::Result<std::string> ArchiveSource::ReadString(std::uint64_t position, std::size_t length) {
  std::string bytes(length, '\0');
  if (word::Status read = ReadAt(position, bytes.data(), length); !read) {
    return word::Fail(read.error());
  }
  return bytes;
}

word::Status ArchiveSource::FlushWrites() {
  std::uint64_t done = 0;
  while (done < write_buffer_.size()) {
    SysResult<std::size_t> written =
        fs_.WriteAt(temp_->fd, write_buffer_.data() + done, write_buffer_.size() - done,
                    write_buffer_start_ + done);
    if (!written) return FailWrite(written.error());
    if (*written == 0) return FailWrite(EIO);
    done += *written;
  }
  write_buffer_start_ += write_buffer_.size();
  write_buffer_.clear();
  return {};
}

word::Status ArchiveSource::FailWrite(int error) {
  const std::string path = target_ ? target_->path : display_name_;
  DiscardTemp();
  return word::Fail(word::FromErrno(error, path));
}

word::Error ArchiveSource::FolderRefusal(int error) const {
  // Creating a file in the folder and renaming over one are the folder's rights, not the
  // file's: a read-only or sticky folder says so.
  if (error == EACCES || error == EPERM || error == EROFS) {
    return word::FolderNotWritable(FolderOf(target_->path), target_->path);
  }
  return word::FromErrno(error, target_->path);
}

word::Status ArchiveSource::BeginWrite(SaveTarget target) {
  DiscardTemp();
  target_ = std::move(target);
  SysResult<TempFile> temp = fs_.CreateTemp(FolderOf(target_->path), FileNameOf(target_->path));
  if (!temp) return word::Fail(FolderRefusal(temp.error()));
  temp_ = std::move(*temp);
  write_position_ = 0;
  kernel_copy_ = true;
  write_buffer_.clear();
  write_buffer_start_ = 0;
  write_buffer_.reserve(kMaxBuffer + (64 << 10));
  identity_.reset();
  in_place_ = false;
  original_touched_ = false;
  if (target_->identity_of) return KeepIdentity();
  const mode_t mode = target_->permissions & 07777 & ~CurrentUmask();
  if (SysResult<void> changed = fs_.ChangeMode(temp_->fd, mode); !changed) {
    return FailWrite(changed.error());
  }
  return {};
}

word::Status ArchiveSource::KeepIdentity() {
  SysResult<int> original = fs_.OpenOwnFile(*target_->identity_of);
  if (!original) return FailWrite(original.error());
  SysResult<FileInfo> info = fs_.StatFd(*original);
  if (!info) {
    (void)fs_.Close(*original);
    return FailWrite(info.error());
  }
  identity_ = *info;
  // A rename would leave the other names of the file with the old version.
  in_place_ = info->links > 1;
  if (!in_place_) {
    // Only root may give a file away, and a user only a group he belongs to: where the new
    // file cannot be the original's, the original takes the new content instead.
    SysResult<void> owned = fs_.ChangeOwner(temp_->fd, info->owner, info->group);
    if (!owned && owned.error() != EPERM) {
      (void)fs_.Close(*original);
      return FailWrite(owned.error());
    }
    in_place_ = !owned;
  }
  // The copy an in-place save leaves beside the document should reach the same group.
  if (in_place_) (void)fs_.ChangeOwner(temp_->fd, static_cast<uid_t>(-1), info->group);
  if (SysResult<void> mode = fs_.ChangeMode(temp_->fd, info->mode & 07777); !mode) {
    (void)fs_.Close(*original);
    return FailWrite(mode.error());
  }
  // The ACL goes last: setting the mode afterwards would make its mask the group bits.
  SysResult<void> attributes = fs_.CopyAttributes(*original, temp_->fd);
  (void)fs_.Close(*original);
  if (!attributes && !in_place_) {
    const int error = attributes.error();
    if (error != EPERM && error != EACCES && error != EOPNOTSUPP && error != ENOTSUP) {
      return FailWrite(error);
    }
    in_place_ = true;  // what the new file cannot carry, the original keeps
  }
  // A copy of someone else's document must not lock its owner out of a save cut midway.
  if (in_place_) {
    if (SysResult<void> reached = LetOwnerReachCopy(fs_, temp_->fd, *info); !reached) {
      const int error = reached.error();
      if (error != EOPNOTSUPP && error != ENOTSUP && error != ENOSYS) return FailWrite(error);
    }
  }
  return {};
}

word::Status ArchiveSource::Write(std::string_view bytes) {
  if (!temp_) return word::Fail(word::IoError(display_name_, EBADF));
  write_buffer_.append(bytes);
  write_position_ += bytes.size();
  if (write_buffer_.size() >= kMaxBuffer) return FlushWrites();
  return {};
}

word::Status ArchiveSource::KernelCopy(std::uint64_t& position, std::uint64_t& length) {
  if (word::Status flushed = FlushWrites(); !flushed) return flushed;
  while (length > 0) {
    const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(length, 1u << 30));
    SysResult<std::size_t> copied =
        fs_.CopyRange(fd_, position, temp_->fd, write_buffer_start_, piece);
    if (!copied) {
      if (KernelCannotCopy(copied.error())) {
        kernel_copy_ = false;
        return {};  // the rest goes through memory
      }
      return FailWrite(copied.error());
    }
    if (*copied == 0) {
      DiscardTemp();
      return word::Fail(
          word::DamagedPackage(display_name_, "файл короче, чем говорит его оглавление"));
    }
    position += *copied;
    length -= *copied;
    write_position_ += *copied;
    write_buffer_start_ += *copied;
  }
  return {};
}

word::Status ArchiveSource::Copy(std::uint64_t position, std::uint64_t length) {
  if (!temp_) return word::Fail(word::IoError(display_name_, EBADF));
  if (position > size_ || length > size_ - position) {
    DiscardTemp();
    return word::Fail(
        word::DamagedPackage(display_name_, "файл короче, чем говорит его оглавление"));
  }
  if (bytes_ == nullptr && kernel_copy_ && length >= kMinKernelCopy) {
    if (word::Status copied = KernelCopy(position, length); !copied) return copied;
  }
  while (length > 0) {
    if (write_buffer_.size() >= kMaxBuffer) {
      if (word::Status flushed = FlushWrites(); !flushed) return flushed;
    }
    const std::size_t at = write_buffer_.size();
    const std::size_t chunk =
        static_cast<std::size_t>(std::min<std::uint64_t>(length, kMaxBuffer + (64 << 10) - at));
    write_buffer_.resize(at + chunk);
    if (word::Status read = ReadAt(position, write_buffer_.data() + at, chunk); !read) {
      DiscardTemp();
      return read;
    }
    write_position_ += chunk;
    position += chunk;
    length -= chunk;
  }
  return {};
}

word::Status ArchiveSource::CommitWrite() {
  if (!temp_ || !target_) return word::Fail(word::IoError(display_name_, EBADF));
  if (word::Status flushed = FlushWrites(); !flushed) return flushed;
  if (SysResult<void> synced = fs_.Fsync(temp_->fd); !synced) return FailWrite(synced.error());
  SysResult<FileInfo> written = fs_.StatFd(temp_->fd);
  if (!written) return FailWrite(written.error());
  if (target_->expected) {
    // The last moment to notice another program's save: right before ours replaces it.
    SysResult<FileInfo> current = fs_.StatPath(target_->path);
    if (!current || !current->SameVersion(*target_->expected)) {
      if (current || current.error() == ENOENT) {
        DiscardTemp();
        return word::Fail(word::ChangedByAnotherProgram(target_->display_name));
      }
      return FailWrite(current.error());
    }
  }
  // Synced before it has a name: the name, like the rename, is made durable by the folder's
  // sync after it.
  if (SysResult<void> named = fs_.NameTemp(*temp_); !named) {
    const word::Error refusal = FolderRefusal(named.error());
    DiscardTemp();
    return word::Fail(refusal);
  }
  if (in_place_) return CommitInPlace(*written);
  if (SysResult<void> renamed = fs_.Rename(temp_->path, target_->path, target_->mode); !renamed) {
    const word::Error refusal = FolderRefusal(renamed.error());
    DiscardTemp();
    return word::Fail(refusal);
  }
  // Our temporary file's mark must not stay on the document (a crash just before this
  // leaves it there, where it does no harm).
  (void)fs_.RemoveMark(temp_->fd);
  // The new file is in place and its data is on disk. A failure to sync the folder only
  // risks the rename itself: a crash then brings back the old file, whole. So it does not
  // turn a finished save into a failed one.
  if (target_->folder_sync == FolderSync::kEachSave) (void)fs_.FsyncFolder(FolderOf(target_->path));
  write_buffer_.clear();
  write_buffer_.shrink_to_fit();
  committed_ = CommittedFile{temp_->fd, *written};
  temp_.reset();
  if (target_->remove_abandoned_temps) RemoveAbandonedTemps();
  return {};
}

word::Status ArchiveSource::CommitInPlace(const FileInfo& written) {
  const std::string id = NewSaveId();
  std::string copy_path;
  if (SysResult<void> placed = PlaceRecoveryCopy(fs_, *temp_, target_->path, *identity_,
                                                 written.size, id, copy_path, target_->notice);
      !placed) {
    return FailWrite(placed.error());
  }
  temp_->path = copy_path;  // from here a failure removes the copy
  SysResult<int> document = fs_.OpenWrite(target_->path);
  if (!document) return FailWrite(document.error());
  SysResult<FileInfo> before = fs_.StatFd(*document);
  if (!before || before->device != identity_->device || before->inode != identity_->inode) {
    (void)fs_.Close(*document);
    if (!before) return FailWrite(before.error());
    DiscardTemp();
    return word::Fail(word::ChangedByAnotherProgram(target_->display_name));
  }
  // The document names this save before its contents change: a copy the next open finds
  // beside it is put in place only when the document carries that very name.
  if (SysResult<void> marked = fs_.SetMark(*document, WritingMark(id)); !marked) {
    (void)fs_.Close(*document);
    return FailWrite(marked.error());
  }
  if (SysResult<void> synced = fs_.Fsync(*document); !synced) {
    if (fs_.RemoveMark(*document)) {
      (void)fs_.Close(*document);
      return FailWrite(synced.error());
    }
    // The mark stays: so does the copy, for the next open to put in place.
    (void)fs_.Close(*document);
    (void)fs_.Close(temp_->fd);
    temp_.reset();
    write_buffer_.clear();
    original_touched_ = true;
    return word::Fail(CutInPlaceSave(synced.error(), target_->path));
  }
  // Once the document itself changes, a failure leaves the copy for the next open.
  TargetTouched touched = TargetTouched::kNo;
  SysResult<void> copied = CopyContents(fs_, temp_->fd, *document, written.size, touched);
  if (!copied && touched == TargetTouched::kNo) {
    (void)fs_.Close(*document);
    return FailWrite(copied.error());
  }
  SysResult<FileInfo> after = tl::unexpected<int>(EIO);
  if (copied) after = fs_.StatFd(*document);
  if (!copied || !after) {
    (void)fs_.Close(*document);
    (void)fs_.Close(temp_->fd);
    temp_.reset();
    write_buffer_.clear();
    original_touched_ = true;
    return word::Fail(CutInPlaceSave(copied ? after.error() : copied.error(), target_->path));
  }
  (void)fs_.Close(temp_->fd);
  // The copy goes once the document no longer names it; while it does, the next open
  // compares the two and tidies up.
  if (UnmarkWriting(fs_, *document)) {
    (void)fs_.Unlink(temp_->path);
    (void)fs_.FsyncFolder(FolderOf(target_->path));
  }
  temp_.reset();
  write_buffer_.clear();
  write_buffer_.shrink_to_fit();
  committed_ = CommittedFile{*document, *after};
  if (target_->remove_abandoned_temps) RemoveAbandonedTemps();
  return {};
}

void ArchiveSource::RemoveAbandonedTemps() {
  // Tidying up only: the save is done whatever happens here.
  const auto before = std::chrono::system_clock::now() - kAbandonedTempAge;
  const std::int64_t before_ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(before.time_since_epoch()).count();
  SysResult<std::vector<std::string>> old =
      fs_.ListOldTemps(FolderOf(target_->path), FileNameOf(target_->path), before_ns);
  if (!old) return;
  for (const std::string& path : *old) (void)fs_.Unlink(path);
}

void ArchiveSource::DiscardTemp() {
  write_buffer_.clear();
  write_buffer_.shrink_to_fit();
  if (!temp_) return;
  (void)fs_.Close(temp_->fd);
  // A temporary file that cannot be removed stays; nothing else can be done. One without a
  // name went with its descriptor.
  if (temp_->named) (void)fs_.Unlink(temp_->path);
  temp_.reset();
}

}  // namespace engine
