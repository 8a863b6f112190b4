/*
 * Reads the parts of a zip package through libzip and saves changes back to it. Opening hands a
 * descriptor or a byte string to Attach, which wraps it in a source, opens the archive and indexes
 * its directory by exact and by lower-cased name. Read takes an entry from that index and checks
 * it against the limits before inflating it. Commit queues changes, lets libzip write them through
 * the same source, then attaches again, so entry pointers obtained earlier are dead afterwards. If
 * attaching again fails, the object stays detached and keeps the reason for later calls.
 */
#include "engine/ZipArchive.h"

#include <cerrno>
#include <new>
#include <utility>

#include "engine/Errors.h"

namespace engine {
namespace {

// Changes only the bytes A to Z, so "Word/Document.XML" becomes "word/document.xml", while the
// bytes of a non-ASCII letter stay as they are and still tell names apart by case.
std::string AsciiLower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

}  // namespace

ZipArchive::ZipArchive(FileSystem& fs, const Limits& limits, std::string display_name)
    : fs_(fs), limits_(limits), display_name_(std::move(display_name)) {}

// The order matters: libzip may still call into the source while discarding, and the source works
// on fd_, so the descriptor is closed last.
ZipArchive::~ZipArchive() {
  if (zip_ != nullptr) zip_discard(zip_);
  source_.reset();
  if (fd_ >= 0) (void)fs_.Close(fd_);
}

// Takes ownership of fd at once: when Attach fails, the destructor of the half-built archive
// closes it, so the caller must not close it again.
word::Result<std::unique_ptr<ZipArchive>> ZipArchive::OpenFile(FileSystem& fs, const Limits& limits,
                                                               int fd, const FileInfo& info,
                                                               std::string display_name) {
  std::unique_ptr<ZipArchive> archive(new ZipArchive(fs, limits, std::move(display_name)));
  archive->fd_ = fd;
  archive->info_ = info;
  if (word::Status attached = archive->Attach(); !attached) return word::Fail(attached.error());
  return archive;
}

word::Result<std::unique_ptr<ZipArchive>> ZipArchive::OpenMemory(FileSystem& fs,
                                                                 const Limits& limits,
                                                                 std::string bytes,
                                                                 std::string display_name) {
  std::unique_ptr<ZipArchive> archive(new ZipArchive(fs, limits, std::move(display_name)));
  // The bytes move into the member before Attach, because the source is built over bytes_ and has
  // to read the archive's own copy.
  archive->bytes_ = std::move(bytes);
  archive->in_memory_ = true;
  if (word::Status attached = archive->Attach(); !attached) return word::Fail(attached.error());
  return archive;
}

// Runs on opening and again after each Commit, whatever its result, so it starts by emptying the
// index. A failure past zip_open_from_source leaves zip_ set; the destructor or Detach then
// discards it.
word::Status ZipArchive::Attach() {
  entries_.clear();
  by_name_.clear();
  by_part_name_.clear();
  source_ = in_memory_ ? std::make_unique<ArchiveSource>(fs_, bytes_, display_name_)
                       : std::make_unique<ArchiveSource>(fs_, fd_, info_, display_name_);
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = source_->CreateZipSource(&error);
  if (source == nullptr) {
    word::Error failure = ErrorOf(&error);
    zip_error_fini(&error);
    return word::Fail(std::move(failure));
  }
  zip_ = zip_open_from_source(source, 0, &error);
  if (zip_ == nullptr) {
    // libzip takes over the source only when the open succeeds, so here it is still ours to free.
    // The failure kept by source_ is preferred below, since it names the real I/O cause rather
    // than a bad directory.
    zip_source_free(source);
    word::Error failure = source_->Failure() ? *source_->Failure()
                          : zip_error_code_zip(&error) == ZIP_ER_MEMORY
                              ? OutOfMemory()
                              : DamagedPackage(display_name_, "оглавление zip-архива не читается");
    zip_error_fini(&error);
    return word::Fail(std::move(failure));
  }
  zip_error_fini(&error);

  const zip_int64_t count = zip_get_num_entries(zip_, 0);
  if (count < 0)
    return word::Fail(DamagedPackage(display_name_, "оглавление zip-архива не читается"));
  // Checked before the reserve and the loop, so a directory claiming more than max_entries (20000
  // by default) costs neither memory nor time here.
  if (static_cast<std::uint64_t>(count) > limits_.max_entries) {
    return word::Fail(TooManyEntries(static_cast<std::uint64_t>(count), limits_.max_entries));
  }
  entries_.reserve(static_cast<std::size_t>(count));
  for (zip_uint64_t index = 0; index < static_cast<zip_uint64_t>(count); ++index) {
    zip_stat_t stat;
    if (zip_stat_index(zip_, index, 0, &stat) != 0 || (stat.valid & ZIP_STAT_NAME) == 0) {
      return word::Fail(DamagedPackage(display_name_, "элемент архива без имени"));
    }
    ZipEntry entry{stat.name, stat.size, stat.comp_size, index};
    // Both maps store the position the entry is about to get in entries_, hence the push_back
    // comes after. The second map also refuses names that differ only in ASCII case: "a.xml" and
    // "A.xml" would be one part to FindPart.
    if (!by_name_.emplace(entry.name, entries_.size()).second ||
        !by_part_name_.emplace(AsciiLower(entry.name), entries_.size()).second) {
      return word::Fail(
          DamagedPackage(display_name_, "имя «" + entry.name + "» встречается в архиве дважды"));
    }
    entries_.push_back(std::move(entry));
  }
  return {};
}

const ZipEntry* ZipArchive::Find(std::string_view name) const {
  auto found = by_name_.find(std::string(name));
  return found == by_name_.end() ? nullptr : &entries_[found->second];
}

const ZipEntry* ZipArchive::FindPart(std::string_view name) const {
  auto found = by_part_name_.find(AsciiLower(name));
  return found == by_part_name_.end() ? nullptr : &entries_[found->second];
}

std::optional<FileInfo> ZipArchive::FileVersion() const {
  if (in_memory_) return std::nullopt;
  return info_;
}

// A null zip_ means detached. The reason saved by Detach is returned, with EBADF standing in when
// none was recorded.
word::Status ZipArchive::CheckAttached() const {
  if (zip_ != nullptr) return {};
  return word::Fail(detached_ ? *detached_ : IoError(display_name_, EBADF));
}

// Works in three stages: judge the sizes the directory promises, inflate exactly that many bytes,
// then check that the entry really ends there.
word::Result<std::string> ZipArchive::Read(const ZipEntry& entry, SizeLimitKind kind) const {
  if (word::Status attached = CheckAttached(); !attached) return word::Fail(attached.error());
  const std::uint64_t limit =
      kind == SizeLimitKind::kPart ? limits_.max_part_size : limits_.max_properties_part_size;
  const auto too_large = [&](std::uint64_t size) {
    return kind == SizeLimitKind::kPart ? PartTooLarge(entry.name, size, limit)
                                        : PropertiesPartTooLarge(size, limit);
  };
  if (entry.size > limit) return word::Fail(too_large(entry.size));
  // With the default limits, a 64 MiB part packed into 100 KiB gives 67108864 / 102400 = 655,
  // above 500, and is refused; a 10 MiB part is under the 16 MiB floor and skips the test. The
  // zero check also guards the division.
  if (entry.size >= limits_.ratio_floor) {
    if (entry.compressed_size == 0) {
      return word::Fail(DamagedPackage(display_name_, "у части «" + entry.name + "» нет данных"));
    }
    const std::uint64_t ratio = entry.size / entry.compressed_size;
    if (ratio > limits_.max_compression_ratio) {
      return word::Fail(CompressionRatio(entry.name, ratio, limits_.max_compression_ratio));
    }
  }
  // Drops a failure left by an earlier read, so that whatever Failure() holds below belongs to
  // this one.
  source_->ClearFailure();
  zip_file_t* file = zip_fopen_index(zip_, entry.index, 0);
  if (file == nullptr) {
    const int code = zip_error_code_zip(zip_get_error(zip_));
    zip_error_clear(zip_);
    if (source_->Failure()) return word::Fail(*source_->Failure());
    if (code == ZIP_ER_ENCRNOTSUPP || code == ZIP_ER_NOPASSWD) {
      return word::Fail(DamagedPackage(display_name_, "часть «" + entry.name + "» зашифрована"));
    }
    if (code == ZIP_ER_COMPNOTSUPP) {
      return word::Fail(
          DamagedPackage(display_name_, "часть «" + entry.name + "» сжата неизвестным способом"));
    }
    return word::Fail(ReadFailure(entry, code));
  }
  std::string contents;
  try {
    contents.resize(static_cast<std::size_t>(entry.size));
  } catch (const std::bad_alloc&) {
    // The file handle has no owner object, so each way out after the open must close it by hand.
    zip_fclose(file);
    return word::Fail(OutOfMemory());
  }
  std::uint64_t done = 0;
  int read_error = ZIP_ER_OK;  // why a read failed, as libzip says
  const auto error_of_read = [&] {
    const int code = zip_error_code_zip(zip_file_get_error(file));
    // A negative read with no code set still has to count as a failure, so ZIP_ER_OK is never
    // returned from here.
    return code != ZIP_ER_OK ? code : ZIP_ER_INTERNAL;
  };
  while (done < entry.size) {
    const zip_int64_t got = zip_fread(file, contents.data() + done, entry.size - done);
    if (got < 0) {
      read_error = error_of_read();
      break;
    }
    // An early end is not an error by itself; done stays below entry.size and the size check
    // further down reports it.
    if (got == 0) break;
    done += static_cast<std::uint64_t>(got);
  }
  // libzip checks the CRC (and the size) only when a read meets the end of the entry, so one
  // more read is needed after the bytes the directory promised; should it still give a
  // byte, the directory understates the size.
  bool longer = false;
  if (read_error == ZIP_ER_OK && done == entry.size) {
    char extra = 0;
    const zip_int64_t got = zip_fread(file, &extra, 1);
    if (got < 0) read_error = error_of_read();
    longer = got > 0;
  }
  zip_fclose(file);
  // The errors go from cause to symptom: a failed disk read also shows up as a libzip error or a
  // short part, and must not be reported as a damaged document.
  if (source_->Failure()) return word::Fail(*source_->Failure());
  if (read_error != ZIP_ER_OK) return word::Fail(ReadFailure(entry, read_error));
  if (longer || done != entry.size) {
    return word::Fail(DamagedPackage(
        display_name_, "размер части «" + entry.name + "» не совпадает с оглавлением"));
  }
  return contents;
}

// Both callers look at the source's own failure first, so apart from lack of memory these codes
// are blamed on the package.
word::Error ZipArchive::ReadFailure(const ZipEntry& entry, int zip_error) const {
  switch (zip_error) {
    case ZIP_ER_MEMORY:
      return OutOfMemory();
    case ZIP_ER_CRC:
      return DamagedPackage(display_name_,
                            "контрольная сумма части «" + entry.name + "» не совпадает");
    case ZIP_ER_INCONS:
    case ZIP_ER_EOF:
      return DamagedPackage(display_name_,
                            "размер части «" + entry.name + "» не совпадает с оглавлением");
    case ZIP_ER_ZLIB:
    case ZIP_ER_COMPRESSED_DATA:
      return DamagedPackage(display_name_, "сжатые данные части «" + entry.name + "» испорчены");
    default:
      return DamagedPackage(display_name_, "часть «" + entry.name + "» не читается");
  }
}

// Only queues the changes in libzip; nothing reaches the target until Commit calls zip_close. On
// an error the earlier changes stay queued, and Commit discards them all.
word::Status ZipArchive::ApplyChanges(zip_t* archive, std::vector<ZipChange>& changes,
                                      int deflate_level) {
  for (ZipChange& change : changes) {
    // Looks in the directory as it was attached, not among the queued changes. The lookup ignores
    // ASCII case, so a replaced part keeps the spelling it has in the archive.
    const ZipEntry* existing = FindPart(change.name);
    // A change with neither contents nor a writer is a deletion, and deleting a part that is not
    // there counts as done.
    if (!change.contents && !change.write) {
      if (existing != nullptr && zip_delete(archive, existing->index) != 0) {
        return word::Fail(ErrorOf(zip_get_error(archive)));
      }
      continue;
    }
    // When both are set, the writer wins over contents.
    word::Result<DeflatedPart> deflated = [&] {
      if (!change.write) return Deflate(*change.contents, deflate_level);
      DeflateStream stream(deflate_level);
      change.write(stream);
      return stream.Finish();
    }();
    if (!deflated) return word::Fail(deflated.error());
    change.contents.reset();  // the text is no longer needed: free it before the write
    // libzip reads the data only in zip_close, so each part must live until then. The unique_ptr
    // keeps its address fixed while the vector grows.
    deflated_.push_back(std::make_unique<DeflatedPart>(std::move(*deflated)));
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* data = CreateDeflatedSource(*deflated_.back(), &error);
    if (data == nullptr) {
      word::Error failure = ErrorOf(&error);
      zip_error_fini(&error);
      return word::Fail(std::move(failure));
    }
    zip_error_fini(&error);
    // libzip writes an already deflated source as it is, into an entry that was deflated
    // or is new; an entry that was stored stays stored.
    const bool placed =
        existing != nullptr
            ? zip_file_replace(archive, existing->index, data, 0) == 0
            : zip_file_add(archive, change.name.c_str(), data, ZIP_FL_ENC_UTF_8) >= 0;
    if (!placed) {
      // The source passes to the archive only when it is placed; after a refusal it must be freed
      // here.
      zip_source_free(data);
      return word::Fail(ErrorOf(zip_get_error(archive)));
    }
  }
  return {};
}

// Success means the file has been written; after a failure the archive goes back to the old
// contents, as fd_, bytes_ and info_ are untouched until zip_close succeeds.
word::Status ZipArchive::Commit(std::vector<ZipChange> changes, const SaveTarget& target,
                                int deflate_level) {
  if (word::Status attached = CheckAttached(); !attached) return attached;
  source_->ClearFailure();
  source_->SetTarget(target);
  word::Status result = ApplyChanges(zip_, changes, deflate_level);
  if (result && zip_close(zip_) == 0) {
    // A successful zip_close has already freed the archive, so the pointer is cleared before
    // anything could discard it a second time.
    zip_ = nullptr;
    deflated_.clear();
    // Taken before the source is destroyed, as the source holds the result. The new descriptor
    // then replaces the old one, and a document opened from memory becomes one backed by a file.
    std::optional<CommittedFile> committed = source_->TakeCommitted();
    source_.reset();
    if (fd_ >= 0) (void)fs_.Close(fd_);
    fd_ = committed ? committed->fd : -1;
    if (committed) info_ = committed->info;
    in_memory_ = false;
    bytes_.clear();
    bytes_.shrink_to_fit();
    // The save itself has succeeded, so a failure to reopen does not turn it into an error; it
    // surfaces at the next Read or Commit.
    if (word::Status reattached = Attach(); !reattached) Detach(reattached.error());
    return {};
  }
  if (result) {
    result = word::Fail(source_->Failure() ? *source_->Failure() : ErrorOf(zip_get_error(zip_)));
  }
  // After a failed zip_close the archive is still allocated. Discarding it drops the queued
  // changes, and only then may the deflated data they refer to go.
  zip_discard(zip_);
  zip_ = nullptr;
  deflated_.clear();
  source_.reset();
  if (word::Status reattached = Attach(); !reattached) Detach(reattached.error());
  return result;
}

void ZipArchive::Detach(word::Error why) {
  if (zip_ != nullptr) zip_discard(zip_);
  zip_ = nullptr;
  entries_.clear();
  by_name_.clear();
  by_part_name_.clear();
  detached_ = std::move(why);
}

// Lack of memory comes first, then a system error, so ENOSPC becomes the disk-full message; other
// codes are reported as package damage with libzip's number. The caller still owns error and
// finishes it.
word::Error ZipArchive::ErrorOf(zip_error_t* error) const {
  const int code = zip_error_code_zip(error);
  const int system_error = zip_error_code_system(error);
  if (code == ZIP_ER_MEMORY) return OutOfMemory();
  if (zip_error_system_type(error) == ZIP_ET_SYS && system_error != 0) {
    return FromErrno(system_error, display_name_);
  }
  return DamagedPackage(display_name_, "ошибка zip-архива " + std::to_string(code));
}

}  // namespace engine
