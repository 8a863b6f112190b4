/*
 * Opens a zip archive from an open file or from memory, checks its directory against the local
 * headers, reads entries under size and checksum checks, and saves changes by writing a whole new
 * archive. Attach builds the state the rest relies on: records_ and entries_ run in parallel,
 * index for index, and two maps lead from names to them. Read and Commit refuse to work unless
 * Attach succeeded. Commit plans the changes, compresses new contents, copies kept entries as raw
 * bytes, writes a new directory and then attaches to the file it has just written.
 */
#include "engine/zip/ZipArchive.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>
#include <future>
#include <new>
#include <system_error>
#include <utility>

#include <iconv.h>
#include <libdeflate.h>
#include <zlib.h>

#include "engine/core/LargePages.h"
#include "text/Ascii.h"
#include "text/Utf8.h"
#include "word/Errors.h"

namespace engine {
namespace {

// Compressed input reaches zlib in pieces of at most 1 MiB, so the streaming path never holds a
// whole compressed entry.
constexpr std::size_t kInflateChunk = 1 << 20;
// The largest 32-bit size or offset. A save that would need more in a new entry or in the end
// record fails with EFBIG.
constexpr std::uint64_t kMax32 = 0xFFFFFFFF;
// The central directory is read whole; a larger one than this is no Word document's.
constexpr std::uint64_t kMaxDirectorySize = 256ull << 20;

// An entry name as UTF-8: a name without the UTF-8 flag that is not UTF-8 either was
// written in the old DOS code page 437, as zip tools before the flag did.
std::string NameAsUtf8(const zip::CentralRecord& record) {
  // Plain ASCII is valid UTF-8 already, so ordinary names leave here without a conversion.
  if ((record.flags & zip::kFlagUtf8) != 0 || text::IsValidUtf8(record.name)) return record.name;
  iconv_t converter = ::iconv_open("UTF-8", "CP437");
  // iconv_open reports failure as -1, not as null. The stored bytes then serve as the name, so a
  // missing converter does not stop the archive from opening.
  if (converter == reinterpret_cast<iconv_t>(-1)) return record.name;
  std::string in = record.name;
  // A CP437 character takes at most three bytes in UTF-8, so four for each input byte is always
  // enough room.
  std::string out(in.size() * 4, '\0');
  char* in_ptr = in.data();
  std::size_t in_left = in.size();
  char* out_ptr = out.data();
  std::size_t out_left = out.size();
  // iconv moves the pointers and lowers the counts as it goes; what out_left still holds
  // afterwards is the unused tail that the resize cuts off.
  const std::size_t converted = ::iconv(converter, &in_ptr, &in_left, &out_ptr, &out_left);
  ::iconv_close(converter);
  // A conversion that stopped halfway is dropped whole: the name is either fully converted or
  // exactly as stored.
  if (converted == static_cast<std::size_t>(-1) || in_left != 0) return record.name;
  out.resize(out.size() - out_left);
  return out;
}

// kNoEnd shares the general message at the end with any value the switch does not know.
std::string DirectoryReason(zip::DirectoryProblem problem) {
  switch (problem) {
    case zip::DirectoryProblem::kNoEnd:
      break;
    case zip::DirectoryProblem::kMultiDisk:
      return "архив разбит на тома";
    case zip::DirectoryProblem::kOutOfRange:
      return "оглавление zip-архива лежит за пределами файла";
    case zip::DirectoryProblem::kTrailingBytes:
      return "после записи конца zip-архива стоят лишние байты";
    case zip::DirectoryProblem::kDirectoryGap:
      return "оглавление zip-архива не кончается там, где начинается запись его конца";
  }
  return "оглавление zip-архива не читается";
}

// kNameEncoding leaves the switch for the last return, which is its own message, so a new problem
// kind without a case would be reported as a bad name.
std::string RecordsReason(zip::RecordProblem problem) {
  switch (problem) {
    case zip::RecordProblem::kCountTooHigh:
      return "в оглавлении zip-архива меньше записей, чем насчитывает запись его конца";
    case zip::RecordProblem::kCountTooLow:
      return "в оглавлении zip-архива больше записей, чем насчитывает запись его конца";
    case zip::RecordProblem::kSignature:
      return "запись оглавления zip-архива без своей подписи";
    case zip::RecordProblem::kCut:
      return "запись оглавления zip-архива длиннее оглавления";
    case zip::RecordProblem::kExtraFields:
      return "длины дополнительных полей в оглавлении zip-архива не сходятся";
    case zip::RecordProblem::kZip64Field:
      return "поле zip64 в оглавлении zip-архива не содержит нужных размеров";
    case zip::RecordProblem::kNameEncoding:
      break;
  }
  return "имя в оглавлении zip-архива помечено как UTF-8, но им не является";
}

}  // namespace

// Stores its arguments only. The archive is of use after Attach, which both Open functions run
// before they hand it out.
ZipArchive::ZipArchive(FileSystem& fs, const Limits& limits, std::string display_name)
    : fs_(fs), limits_(limits), display_name_(std::move(display_name)) {}

// The source goes first because it reads through fd_ without owning it; the descriptor is closed
// here.
ZipArchive::~ZipArchive() {
  source_.reset();
  if (fd_ >= 0) (void)fs_.Close(fd_);
}

word::Result<std::unique_ptr<ZipArchive>> ZipArchive::OpenFile(FileSystem& fs, const Limits& limits,
                                                               int fd, const FileInfo& info,
                                                               std::string display_name) {
  std::unique_ptr<ZipArchive> archive(new ZipArchive(fs, limits, std::move(display_name)));
  // From here on the archive owns fd and closes it in its destructor, also when Attach fails
  // below. The caller must not close it after a failed open.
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
  // The bytes must be in their final place before Attach, since the source keeps a reference to
  // this string for as long as it lives.
  archive->bytes_ = std::move(bytes);
  archive->in_memory_ = true;
  if (word::Status attached = archive->Attach(); !attached) return word::Fail(attached.error());
  return archive;
}

// Rebuilds all tables from the current file or bytes; used on opening and again after a save.
// attached_ turns true only at the very end. A failure can leave the tables half filled, so the
// Open functions then drop the object and Commit calls Detach, which empties them.
word::Status ZipArchive::Attach() {
  entries_.clear();
  records_.clear();
  by_name_.clear();
  by_part_name_.clear();
  attached_ = false;
  source_ = in_memory_ ? std::make_unique<ArchiveSource>(fs_, bytes_, display_name_)
                       : std::make_unique<ArchiveSource>(fs_, fd_, info_, display_name_);
  try {
    if (word::Status read = ReadDirectory(); !read) return read;
  } catch (const std::bad_alloc&) {
    return word::Fail(word::OutOfMemory());
  }
  attached_ = true;
  return {};
}

// Finds the end record in the tail of the file, reads the directory it points to, checks each
// record against its local header and only then fills the tables. The first problem ends the
// opening; no entry is skipped.
word::Status ZipArchive::ReadDirectory() {
  const auto unreadable = [this] {
    return word::Fail(word::DamagedPackage(display_name_, "оглавление zip-архива не читается"));
  };
  const std::uint64_t size = source_->size();
  // The end record closes the file but may carry a comment of varying length, so a stretch of the
  // tail is searched. A file shorter than that stretch is read whole.
  const std::uint64_t tail_size = std::min<std::uint64_t>(size, zip::kEndSearchSize);
  word::Result<std::string> tail =
      source_->ReadString(size - tail_size, static_cast<std::size_t>(tail_size));
  if (!tail) return word::Fail(tail.error());
  zip::EndSearch search = zip::FindDirectory(*tail, size);
  // A zip64 archive keeps its real end record elsewhere. The first search names its position, and
  // the second gets those bytes along with the same tail.
  if (search.zip64_end_wanted) {
    word::Result<std::string> end64 =
        source_->ReadString(*search.zip64_end_wanted, zip::kZip64EndSize);
    if (!end64) return word::Fail(end64.error());
    search = zip::FindDirectory(*tail, size, *end64);
  }
  if (!search.directory) {
    return word::Fail(word::DamagedPackage(
        display_name_, DirectoryReason(search.problem.value_or(zip::DirectoryProblem::kNoEnd))));
  }
  const zip::Directory& directory = *search.directory;
  // The claimed count is checked before the directory is read, so a huge number in the end record
  // costs no memory. The size is checked next for the same reason.
  if (directory.entries > limits_.max_entries) {
    return word::Fail(word::TooManyEntries(directory.entries, limits_.max_entries));
  }
  if (directory.size > kMaxDirectorySize) return unreadable();
  word::Result<std::string> bytes =
      source_->ReadString(directory.offset, static_cast<std::size_t>(directory.size));
  if (!bytes) return word::Fail(bytes.error());
  zip::RecordProblem problem{};
  std::optional<std::vector<zip::CentralRecord>> records =
      zip::ParseCentralDirectory(*bytes, directory.entries, &problem);
  if (!records) return word::Fail(word::DamagedPackage(display_name_, RecordsReason(problem)));
  // Costs up to two small reads for each entry, and one header that disagrees with the directory
  // fails the whole opening.
  for (const zip::CentralRecord& record : *records) {
    if (word::Status local = CheckLocalHeader(record, directory.offset); !local) return local;
  }
  // Kept so that the next save can write the archive's comment back into its end record.
  comment_ = directory.comment;
  records_ = std::move(*records);

  entries_.reserve(records_.size());
  for (std::size_t index = 0; index < records_.size(); ++index) {
    const zip::CentralRecord& record = records_[index];
    // Only archives in one piece are read, so each entry must start on disk 0.
    if (record.disk != 0) return unreadable();
    // index is the record's place in records_, and entries are pushed in the same order. CopyEntry
    // relies on that when it uses one index for both vectors.
    ZipEntry entry{NameAsUtf8(record), record.size, record.compressed_size, index};
    // Both maps get the position the entry is about to take. The second one folds ASCII case, so
    // "word/a.xml" and "Word/A.xml" count as the same name twice and the archive is refused: a
    // lookup by part name could not tell them apart.
    if (!by_name_.emplace(entry.name, entries_.size()).second ||
        !by_part_name_.emplace(text::ToAsciiLower(entry.name), entries_.size()).second) {
      return word::Fail(word::DamagedPackage(
          display_name_, "имя «" + entry.name + "» встречается в архиве дважды"));
    }
    entries_.push_back(std::move(entry));
  }
  return {};
}

// Proves that an entry lies wholly before the directory and that its local header agrees with its
// central record. The local header is read in two steps, because its full length is known only
// from its fixed part.
word::Status ZipArchive::CheckLocalHeader(const zip::CentralRecord& record,
                                          std::uint64_t directory_offset) const {
  const std::string name = NameAsUtf8(record);
  const auto damaged = [&](std::string_view what) {
    return word::Fail(
        word::DamagedPackage(display_name_, "часть «" + name + "»: " + std::string(what)));
  };
  // The entry, its name and data at least, lies before the directory.
  const std::uint64_t least = zip::kLocalHeaderSize + record.name.size();
  // Each subtraction comes after the test that keeps it from wrapping below zero, so the order of
  // the three matters. With 100 bytes between the entry's start and the directory and least at 41,
  // up to 59 bytes of compressed data pass.
  if (record.local_offset > directory_offset || least > directory_offset - record.local_offset ||
      record.compressed_size > directory_offset - record.local_offset - least) {
    return damaged("данные заходят на оглавление zip-архива");
  }
  word::Result<std::string> local = source_->ReadString(record.local_offset, zip::kLocalHeaderSize);
  if (!local) return word::Fail(local.error());
  // When the fixed part does not parse, local stays as short as it is and the comparison below is
  // left to name the problem.
  if (const std::optional<zip::LocalHeader> header = zip::ParseLocalHeader(*local)) {
    // The name and extra fields by the local header's own lengths. These can differ from the
    // directory's, so they need a bound of their own before they are read.
    const std::uint64_t rest = header->header_size - zip::kLocalHeaderSize;
    if (rest > directory_offset - record.local_offset - zip::kLocalHeaderSize) {
      return damaged("локальный заголовок заходит на оглавление zip-архива");
    }
    word::Result<std::string> tail = source_->ReadString(
        record.local_offset + zip::kLocalHeaderSize, static_cast<std::size_t>(rest));
    if (!tail) return word::Fail(tail.error());
    *local += *tail;
  }
  const std::optional<zip::LocalProblem> problem = zip::CompareLocalHeader(*local, record);
  if (!problem) return {};
  switch (*problem) {
    case zip::LocalProblem::kSignature:
      return damaged("нет локального заголовка");
    case zip::LocalProblem::kExtraFields:
      return damaged("длины дополнительных полей локального заголовка не сходятся");
    case zip::LocalProblem::kMismatch:
      return damaged("локальный заголовок не совпадает с оглавлением zip-архива");
  }
  return {};
}

// Looks up the exact name, case included; null when there is none. The pointer leads into entries_
// and holds only until the next successful Commit or a Detach.
const ZipEntry* ZipArchive::Find(std::string_view name) const {
  auto found = by_name_.find(std::string(name));
  return found == by_name_.end() ? nullptr : &entries_[found->second];
}

// Looks up a name without regard to ASCII case, as PlanChanges does to match a change to an entry:
// "word/Document.xml" finds "word/document.xml". The pointer lives as long as one from Find.
const ZipEntry* ZipArchive::FindPart(std::string_view name) const {
  auto found = by_part_name_.find(text::ToAsciiLower(name));
  return found == by_part_name_.end() ? nullptr : &entries_[found->second];
}

// An archive opened from memory has no version until its first successful Commit, which turns it
// into one backed by a file.
std::optional<FileInfo> ZipArchive::FileVersion() const {
  if (in_memory_) return std::nullopt;
  return info_;
}

// Reports the error that Detach kept, so a later call tells why the archive became unusable;
// without one it is a plain EBADF.
word::Status ZipArchive::CheckAttached() const {
  if (attached_) return {};
  return word::Fail(detached_ ? *detached_ : word::IoError(display_name_, EBADF));
}

word::Error ZipArchive::Damaged(const ZipEntry& entry, Damage damage) const {
  switch (damage) {
    case Damage::kSize:
      return word::DamagedPackage(display_name_,
                                  "размер части «" + entry.name + "» не совпадает с оглавлением");
    case Damage::kCrc:
      return word::DamagedPackage(display_name_,
                                  "контрольная сумма части «" + entry.name + "» не совпадает");
    case Damage::kData:
      return word::DamagedPackage(display_name_,
                                  "сжатые данные части «" + entry.name + "» испорчены");
    case Damage::kHeader:
      break;
  }
  return word::DamagedPackage(display_name_, "часть «" + entry.name + "» не читается");
}

// Works from cheap checks to costly ones: the sizes the directory claims, then encryption and
// method, then the place of the data, then the data itself, then its checksum. Contents are
// returned only when both size and checksum agree with the directory. The entry must come from the
// current tables, since its index is used as it is.
word::Result<std::string> ZipArchive::Read(const ZipEntry& entry, SizeLimitKind kind) const {
  if (word::Status attached = CheckAttached(); !attached) return word::Fail(attached.error());
  const std::uint64_t limit =
      kind == SizeLimitKind::kPart ? limits_.max_part_size : limits_.max_properties_part_size;
  const auto too_large = [&](std::uint64_t size) {
    return kind == SizeLimitKind::kPart ? word::PartTooLarge(entry.name, size, limit)
                                        : word::PropertiesPartTooLarge(size, limit);
  };
  if (entry.size > limit) return word::Fail(too_large(entry.size));
  // Small entries may compress as well as they like; the ratio counts only from ratio_floor up.
  if (entry.size >= limits_.ratio_floor) {
    // Data of this size cannot come from nothing, and the test also keeps zero out of the division
    // below.
    if (entry.compressed_size == 0) {
      return word::Fail(
          word::DamagedPackage(display_name_, "у части «" + entry.name + "» нет данных"));
    }
    // Whole-number division rounds down: with a limit of 100, 1,009 bytes from 10 give 100 and
    // pass, while 1,010 give 101 and fail.
    const std::uint64_t ratio = entry.size / entry.compressed_size;
    if (ratio > limits_.max_compression_ratio) {
      return word::Fail(word::CompressionRatio(entry.name, ratio, limits_.max_compression_ratio));
    }
  }
  const zip::CentralRecord& record = records_[entry.index];
  if ((record.flags & zip::kFlagEncrypted) != 0) {
    return word::Fail(
        word::DamagedPackage(display_name_, "часть «" + entry.name + "» зашифрована"));
  }
  if (record.method != zip::kMethodStored && record.method != zip::kMethodDeflated) {
    return word::Fail(word::DamagedPackage(
        display_name_, "часть «" + entry.name + "» сжата неизвестным способом"));
  }

  // The data starts after the local header, whose extra field may have another length than the
  // directory's, so the start is worked out from the file and not from the central record.
  word::Result<std::string> fixed = source_->ReadString(record.local_offset, zip::kLocalHeaderSize);
  if (!fixed) return word::Fail(fixed.error());
  const std::optional<zip::LocalHeader> header = zip::ParseLocalHeader(*fixed);
  if (!header) return word::Fail(Damaged(entry, Damage::kHeader));
  const std::uint64_t data_start = record.local_offset + header->header_size;
  // The first test keeps size() - data_start from wrapping when the second one uses it.
  if (data_start > source_->size() || record.compressed_size > source_->size() - data_start) {
    return word::Fail(Damaged(entry, Damage::kSize));
  }

  std::string contents;
  try {
    if (record.method == zip::kMethodStored) {
      // Stored data is the contents themselves, so two different sizes cannot both be right.
      if (record.compressed_size != record.size) return word::Fail(Damaged(entry, Damage::kSize));
      contents.resize(static_cast<std::size_t>(record.size));
      if (word::Status read = source_->ReadAt(data_start, contents.data(), contents.size());
          !read) {
        return word::Fail(read.error());
      }
    } else if (word::Status inflated = Inflate(entry, data_start, contents); !inflated) {
      return word::Fail(inflated.error());
    }
  } catch (const std::bad_alloc&) {
    return word::Fail(word::OutOfMemory());
  }
  // Taken over the uncompressed bytes, once for both methods; it catches data that inflates
  // without complaint to the right length but the wrong content.
  const std::uint32_t crc = libdeflate_crc32(0, contents.data(), contents.size());
  if (crc != record.crc) return word::Fail(Damaged(entry, Damage::kCrc));
  return contents;
}

// Gives true when contents is complete and false when the caller should try the zlib stream
// instead; after false, contents may hold leftovers. An error means only that the file could not
// be read.
word::Result<bool> ZipArchive::InflateWhole(const zip::CentralRecord& record,
                                            std::uint64_t data_start, std::string& contents) const {
  // Whole in memory only while the input is no longer than deflate can make of this size
  // (stored blocks add 5 bytes in 64 KiB): a directory that lies cannot make it allocate more.
  if (record.compressed_size > record.size + record.size / 1024 + 1024) return false;
  // For a size of 65,536 the test above lets through up to 65,536 + 64 + 1,024 = 66,624 compressed
  // bytes.
  std::string input(static_cast<std::size_t>(record.compressed_size), '\0');
  if (word::Status read = source_->ReadAt(data_start, input.data(), input.size()); !read) {
    return word::Fail(read.error());
  }
  // Frees the decompressor on every way out, an exception from the allocations below included.
  // libdeflate ignores a null handle.
  struct Decompressor {
    Decompressor() = default;
    ~Decompressor() { libdeflate_free_decompressor(handle); }
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;
    libdeflate_decompressor* handle = libdeflate_alloc_decompressor();
  } decompressor;
  // Not an error yet: the stream in Inflate may still manage with zlib's own state.
  if (decompressor.handle == nullptr) return false;
  // A story of megabytes: huge pages under it before the first write, a few faults for
  // thousands.
  contents.reserve(static_cast<std::size_t>(record.size));
  // Has to stand between reserve and resize. The resize fills the string with zeros and so touches
  // its pages, and thanks to the reserve it stays in the memory just advised on.
  AdviseLargePages(contents.data(), contents.capacity());
  contents.resize(static_cast<std::size_t>(record.size));
  // Without an out-size pointer, any stream that does not make exactly record.size bytes fails.
  return libdeflate_deflate_decompress(decompressor.handle, input.data(), input.size(),
                                       contents.data(), contents.size(),
                                       nullptr) == LIBDEFLATE_SUCCESS;
}

// Fills contents with exactly record.size bytes or fails.
word::Status ZipArchive::Inflate(const ZipEntry& entry, std::uint64_t data_start,
                                 std::string& contents) const {
  const zip::CentralRecord& record = records_[entry.index];
  // The fast whole-buffer inflate serves the entries that are sound; for any other the
  // stream below finds what is wrong with it, and says so.
  word::Result<bool> whole = InflateWhole(record, data_start, contents);
  if (!whole) return word::Fail(whole.error());
  if (*whole) return {};
  // Wipes what the first attempt left and fixes the buffer at the size the directory gives. It
  // never grows after this, so a stream that yields more cannot take more memory.
  contents.assign(static_cast<std::size_t>(record.size), '\0');
  z_stream stream{};
  // Negative window bits tell zlib to expect raw deflate without its own header and checksum, as
  // zip entries hold it.
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return word::Fail(word::OutOfMemory());
  // Declared after inflateInit2 has succeeded, so each return below releases zlib's state.
  struct End {
    explicit End(z_stream& ended) : stream(ended) {}
    ~End() { inflateEnd(&stream); }
    End(const End&) = delete;
    End& operator=(const End&) = delete;
    z_stream& stream;
  } end{stream};

  std::string input;
  std::uint64_t position = data_start;
  std::uint64_t input_left = record.compressed_size;
  std::uint64_t produced = 0;  // into contents
  char overflow = 0;           // where a stream longer than the directory says shows it
  for (;;) {
    // Refills only when zlib has used up the previous piece: next_in points into input, and
    // changing it earlier would lose bytes not yet read. An entry of 2.5 MiB arrives as pieces of
    // 1, 1 and 0.5 MiB.
    if (stream.avail_in == 0 && input_left > 0) {
      const std::size_t chunk =
          static_cast<std::size_t>(std::min<std::uint64_t>(input_left, kInflateChunk));
      input.resize(chunk);
      if (word::Status read = source_->ReadAt(position, input.data(), chunk); !read) return read;
      position += chunk;
      input_left -= chunk;
      stream.next_in = reinterpret_cast<Bytef*>(input.data());
      stream.avail_in = static_cast<uInt>(chunk);
    }
    // With contents full, the stream may still have its end marker to deliver, and inflate needs
    // some room to get there. It is given one spare byte; an entry of size 0 starts out this way.
    const bool full = produced == contents.size();
    if (full) {
      stream.next_out = reinterpret_cast<Bytef*>(&overflow);
      stream.avail_out = 1;
    } else {
      stream.next_out = reinterpret_cast<Bytef*>(contents.data() + produced);
      // zlib counts room in 32 bits, so a larger remainder is offered in turns of at most 1 GiB.
      stream.avail_out =
          static_cast<uInt>(std::min<std::uint64_t>(contents.size() - produced, 1u << 30));
    }
    const uInt room = stream.avail_out;
    const uInt offered = stream.avail_in;
    const int result = ::inflate(&stream, Z_NO_FLUSH);
    const uInt made = room - stream.avail_out;
    const bool moved = made > 0 || stream.avail_in != offered;
    // Tested before the result, because a stream can deliver its surplus byte and end in the same
    // call.
    if (full && made > 0) return word::Fail(Damaged(entry, Damage::kSize));
    produced += made;
    if (result == Z_STREAM_END) break;
    if (result == Z_MEM_ERROR) return word::Fail(word::OutOfMemory());
    // Z_BUF_ERROR is not among these: it says only that this call got nowhere, which the test of
    // moved below judges.
    if (result == Z_DATA_ERROR || result == Z_NEED_DICT || result == Z_STREAM_ERROR) {
      return word::Fail(Damaged(entry, Damage::kData));
    }
    // Without this exit a stream that neither takes input nor gives output would keep the loop
    // turning for ever.
    if (!moved) {
      // Nothing more comes out: the data ends before the stream does, or it is broken.
      if (stream.avail_in == 0 && input_left == 0) return word::Fail(Damaged(entry, Damage::kSize));
      return word::Fail(Damaged(entry, Damage::kData));
    }
  }
  // A stream that ends early leaves zeros behind it: with 100 bytes promised and 80 made, the last
  // 20 are only the filling from assign.
  if (produced != record.size) return word::Fail(Damaged(entry, Damage::kSize));
  return {};
}

// Appends an entry to the new file just as it lies in the old one: local header, compressed data
// and any data descriptor, with nothing inflated. The caller must take WrittenSize before the
// call, as the entry's new offset.
word::Status ZipArchive::CopyEntry(std::size_t index) {
  const zip::CentralRecord& record = records_[index];
  const ZipEntry& entry = entries_[index];
  word::Result<std::string> fixed = source_->ReadString(record.local_offset, zip::kLocalHeaderSize);
  if (!fixed) return word::Fail(fixed.error());
  const std::optional<zip::LocalHeader> header = zip::ParseLocalHeader(*fixed);
  if (!header) return word::Fail(Damaged(entry, Damage::kHeader));
  const std::uint64_t size = source_->size();
  const std::uint64_t data_start = record.local_offset + header->header_size;
  if (data_start > size || record.compressed_size > size - data_start) {
    return word::Fail(Damaged(entry, Damage::kSize));
  }
  std::uint64_t length = header->header_size + record.compressed_size;
  // With this flag the checksum and sizes follow the data in a descriptor, which has to travel
  // along. Its length is not recorded anywhere: it depends on whether the entry uses zip64 sizes,
  // seen in the extra field, and on an optional signature, seen in its first four bytes. A header
  // of 41 bytes, 500 of data and a descriptor of 16 make a length of 557.
  if ((header->flags & zip::kFlagDataDescriptor) != 0) {
    word::Result<std::string> extra = source_->ReadString(
        record.local_offset + zip::kLocalHeaderSize + header->name_size, header->extra_size);
    if (!extra) return word::Fail(extra.error());
    const std::uint64_t after = data_start + record.compressed_size;
    // Fewer than four bytes may be left in the file, so no more than that is asked for.
    word::Result<std::string> head = source_->ReadString(
        after, static_cast<std::size_t>(std::min<std::uint64_t>(4, size - after)));
    if (!head) return word::Fail(head.error());
    const std::uint64_t descriptor = zip::DataDescriptorSize(*head, zip::HasZip64Field(*extra));
    if (descriptor > size - after) return word::Fail(Damaged(entry, Damage::kSize));
    length += descriptor;
  }
  return source_->Copy(record.local_offset, length);
}

// Decides whether a new entry may carry this name: "word/document.xml" passes, while
// "/word/a.xml", "word//a.xml" and "a/../b" do not. PlanChanges does not ask it about entries
// already in the archive.
bool IsValidPartName(std::string_view name) {
  if (name.empty() || !text::IsValidUtf8(name)) return false;
  std::size_t start = 0;
  // The comparison includes equality so that a trailing slash is caught: for "a/" start becomes 2,
  // the full length, and one more round finds the empty segment.
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view segment = name.substr(start, end - start);
    // No empty segment (a leading, doubled or trailing slash), none ending in a dot ("." and
    // ".." among them); a colon in the first one would read as a scheme or a drive letter.
    if (segment.empty() || segment.back() == '.') return false;
    // "c:/a" fails, "a/b:c" passes.
    if (start == 0 && segment.find(':') != std::string_view::npos) return false;
    for (char c : segment) {
      const auto byte = static_cast<unsigned char>(c);
      // Bytes from 0x80 up pass, being parts of characters already checked as UTF-8. Refusing the
      // percent sign keeps escaped spellings of a name out.
      if (byte < 0x20 || byte == 0x7F || c == '\\' || c == '?' || c == '#' || c == '%') {
        return false;
      }
    }
    start = end + 1;
  }
  return true;
}

// Sorts the changes into replaced, removed and added without touching any file, so a bad name is
// refused before a save begins.
word::Result<ZipArchive::Plan> ZipArchive::PlanChanges(
    const std::vector<ZipChange>& changes) const {
  Plan plan;
  // replacement and removed are indexed by record, deflated by change; replacement holds the
  // change index that links the two.
  plan.replacement.assign(records_.size(), std::nullopt);
  plan.removed.assign(records_.size(), false);
  plan.deflated.resize(changes.size());
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const ZipChange& change = changes[i];
    const ZipEntry* existing = FindPart(change.name);
    // A change with neither contents nor a writer removes the entry; removing one that is not
    // there does nothing.
    if (!change.contents && !change.write) {
      if (existing != nullptr) plan.removed[existing->index] = true;
      continue;
    }
    // No save writes an entry that no reader could take for a part.
    if (existing == nullptr && !IsValidPartName(change.name)) {
      return word::Fail(word::DamagedPackage(
          display_name_, "имя части «" + change.name + "» не годится в имя части пакета"));
    }
    if (existing != nullptr) {
      // For an entry already there the last change wins. A replacement after a removal clears the
      // mark, and a removal after a replacement leaves both set, which is why WriteArchive looks
      // at removed first.
      plan.replacement[existing->index] = i;
      plan.removed[existing->index] = false;
    } else {
      plan.added.push_back(i);
    }
  }
  return plan;
}

// Fills deflated in step with changes and stops at the first failure. It may run on a second
// thread while WriteArchive copies entries, so it must touch nothing but the contents, the writers
// and deflated.
word::Status ZipArchive::Compress(std::vector<ZipChange>& changes, int deflate_level,
                                  std::vector<std::optional<DeflatedPart>>& deflated) {
  deflated.resize(changes.size());
  for (std::size_t i = 0; i < changes.size(); ++i) {
    ZipChange& change = changes[i];
    // Removals have nothing to compress; their slot in deflated stays empty.
    if (!change.contents && !change.write) continue;
    // A writer goes before contents when a change has both. It feeds the stream as it produces
    // text, and in a large save it is called on the compressing thread, not on the one that called
    // Commit.
    word::Result<DeflatedPart> part = [&] {
      if (!change.write) return Deflate(*change.contents, deflate_level);
      DeflateStream stream(deflate_level);
      change.write(stream);
      return stream.Finish();
    }();
    if (!part) return word::Fail(part.error());
    change.contents.reset();  // the text is no longer needed: free it before the write
    deflated[i] = std::move(*part);
  }
  return {};
}

// Judges by the old uncompressed sizes of the entries being replaced, since the new sizes are not
// known until the writers have run. Added parts do not count.
bool ZipArchive::CompressAlongside(const Plan& plan) const {
  std::uint64_t replaced = 0;
  for (std::size_t index = 0; index < records_.size(); ++index) {
    if (plan.replacement[index]) replaced += records_[index].size;
  }
  return replaced >= kCompressAlongsideBytes;
}

// Writes the entries, the directory and the end record into the file BeginWrite started; the
// caller commits it. With compressing set, plan.deflated belongs to the other thread until get
// returns and must not be read before that.
word::Status ZipArchive::WriteArchive(const std::vector<ZipChange>& changes, Plan& plan,
                                      std::future<word::Status>* compressing) {
  std::uint16_t dos_time = 0;
  std::uint16_t dos_date = 0;
  // One time for all entries written anew; copied entries keep the time in their own records.
  zip::DosTimeOf(std::time(nullptr), dos_time, dos_date);
  const auto too_large = [this] { return word::Fail(word::FromErrno(EFBIG, display_name_)); };
  // The central records in the directory's order, whatever order the entries are written in.
  std::vector<std::string> central(records_.size());
  // Records of added parts are gathered apart and joined on last, so new parts stand at the end of
  // the directory.
  std::string added;
  std::uint64_t count = 0;
  // Writes one compressed part with its local header and appends its central record to record.
  // Checksum and sizes are known by now, so they go straight into the header.
  const auto write_new = [&](const std::string& name, std::uint16_t flags, const DeflatedPart& part,
                             std::string& record) -> word::Status {
    if (part.size > kMax32 || part.compressed.size() > kMax32) return too_large();
    // Taken before the header is written: the central record must point at the header, not at the
    // data.
    const std::uint64_t offset = source_->WrittenSize();
    if (offset > kMax32) return too_large();
    zip::NewEntry entry{
        name,     flags,   zip::kMethodDeflated, part.crc, part.compressed.size(), part.size,
        dos_time, dos_date};
    if (word::Status written = source_->Write(zip::LocalHeaderOf(entry)); !written) return written;
    if (word::Status written = source_->Write(part.compressed); !written) return written;
    record += zip::CentralRecordOf(entry, offset);
    ++count;
    return {};
  };
  const auto write_replaced = [&](std::size_t index) -> word::Status {
    const zip::CentralRecord& record = records_[index];
    // Two steps: the record gives the change, the change gives the part. If change 0 replaces
    // record 3, the part is deflated[0]. Such a change has contents or a writer, so Compress has
    // filled the slot.
    const DeflatedPart& part = *plan.deflated[*plan.replacement[index]];
    // The entry keeps its name as it was stored, and how that name is encoded.
    return write_new(record.name, record.flags & zip::kFlagUtf8, part, central[index]);
  };

  for (std::size_t index = 0; index < records_.size(); ++index) {
    const zip::CentralRecord& record = records_[index];
    if (plan.removed[index]) continue;
    if (plan.replacement[index]) {
      if (compressing != nullptr) continue;  // written once compressed, after the rest
      if (word::Status written = write_replaced(index); !written) return written;
      continue;
    }
    const std::uint64_t offset = source_->WrittenSize();
    // The record can only be patched in a field it already has: four bytes, or eight when it holds
    // a zip64 offset. A short field that could not hold the new position ends the save.
    if (!record.offset_is_64 && offset > kMax32) return too_large();
    if (word::Status copied = CopyEntry(index); !copied) return copied;
    // Only the offset changes, the rest of the record stays byte for byte. When a 1,000-byte entry
    // ahead of it is removed, an entry at 5,000 gets 4,000.
    central[index] = record.raw;
    if (record.offset_is_64) {
      zip::SetU64(central[index], record.offset_at, offset);
    } else {
      zip::SetU32(central[index], record.offset_at, static_cast<std::uint32_t>(offset));
    }
    ++count;
  }
  if (compressing != nullptr) {
    // Waits for the compressing thread and makes its results visible here. An exception thrown
    // there, such as bad_alloc, comes out of this call and is caught in Commit.
    if (word::Status compressed = compressing->get(); !compressed) return compressed;
    for (std::size_t index = 0; index < records_.size(); ++index) {
      if (!plan.replacement[index] || plan.removed[index]) continue;
      if (word::Status written = write_replaced(index); !written) return written;
    }
  }
  // New names carry the UTF-8 flag, which IsValidPartName has made true of them.
  for (std::size_t i : plan.added) {
    if (word::Status written = write_new(changes[i].name, zip::kFlagUtf8, *plan.deflated[i], added);
        !written) {
      return written;
    }
  }
  // The compressed parts are on their way to the file; their memory goes before the directory is
  // put together.
  plan.deflated.clear();
  std::string directory;
  // Removed entries left an empty string in their slot and so vanish here.
  for (const std::string& record : central) directory += record;
  directory += added;

  const std::uint64_t directory_offset = source_->WrittenSize();
  // The end record has 16 bits for the count and 32 for the directory's offset and size: 65,535
  // entries pass, 65,536 do not.
  if (count > 0xFFFF || directory_offset > kMax32 || directory.size() > kMax32) {
    return too_large();
  }
  if (word::Status written = source_->Write(directory); !written) return written;
  return source_->Write(zip::EndRecordOf(count, directory_offset, directory.size(), comment_));
}

// Takes the changes by value because Compress frees their contents as it goes. All failures leave
// the inner lambda by one door, so the clean-up below is written once. After most failures the
// archive goes on serving the old file.
word::Status ZipArchive::Commit(std::vector<ZipChange> changes, const SaveTarget& target,
                                int deflate_level) {
  if (word::Status attached = CheckAttached(); !attached) return attached;
  word::Status result = [&]() -> word::Status {
    try {
      word::Result<Plan> plan = PlanChanges(changes);
      if (!plan) return word::Fail(plan.error());
      if (CompressAlongside(*plan)) {
        // A large rewrite is compressed on a thread while the entries that stay are copied;
        // the entries it replaces follow them, each keeping its place in the directory.
        if (word::Status begun = source_->BeginWrite(target); !begun) return begun;
        // Declared after plan, and that order matters. The destructor of a future from std::async
        // waits for its thread, so when WriteArchive fails early the thread is finished before the
        // plan and changes it refers to go away.
        std::future<word::Status> compressing;
        try {
          // launch::async asks for a real thread; the default policy could put the work off until
          // get and gain nothing.
          compressing = std::async(std::launch::async, [&changes, deflate_level, &plan] {
            return Compress(changes, deflate_level, plan->deflated);
          });
        } catch (const std::system_error&) {
          // No thread to be had: compressed here, first.
          if (word::Status compressed = Compress(changes, deflate_level, plan->deflated);
              !compressed) {
            return compressed;
          }
        }
        // The future is not valid when no thread started. WriteArchive then gets null and writes
        // the parts, compressed already, in a single pass.
        if (word::Status written =
                WriteArchive(changes, *plan, compressing.valid() ? &compressing : nullptr);
            !written) {
          return written;
        }
        return source_->CommitWrite();
      }
      // Otherwise compressing comes first: a part that cannot be compressed leaves no file
      // behind.
      if (word::Status compressed = Compress(changes, deflate_level, plan->deflated); !compressed) {
        return compressed;
      }
      if (word::Status begun = source_->BeginWrite(target); !begun) return begun;
      if (word::Status written = WriteArchive(changes, *plan, nullptr); !written) return written;
      return source_->CommitWrite();
    } catch (const std::bad_alloc&) {
      return word::Fail(word::OutOfMemory());
    }
  }();
  if (result) {
    // The new file is taken out before the source is destroyed, and the source is destroyed before
    // the old descriptor is closed and the bytes are freed, since it reads from them.
    std::optional<CommittedFile> committed = source_->TakeCommitted();
    source_.reset();
    if (fd_ >= 0) (void)fs_.Close(fd_);
    fd_ = committed ? committed->fd : -1;
    if (committed) info_ = committed->info;
    // An archive opened from memory is read from its saved file from now on.
    in_memory_ = false;
    bytes_.clear();
    bytes_.shrink_to_fit();
    // The new file is in place already, so failing to read it back does not make the save a
    // failure. The error is kept, and the next Read or Commit reports it.
    if (word::Status reattached = Attach(); !reattached) Detach(reattached.error());
    return {};
  }
  source_->DiscardTemp();
  // The tables describe bytes that a broken in-place write has partly overwritten, so reading on
  // by the old offsets would give nonsense. Later calls get the error of this save instead.
  if (source_->OriginalTouched()) Detach(result.error());
  return result;
}

// Makes the archive refuse Read and Commit and keeps the reason for CheckAttached. Emptying the
// tables ends the life of the pointers Find and FindPart gave out. The source and descriptor stay
// until the object is destroyed.
void ZipArchive::Detach(word::Error why) {
  attached_ = false;
  entries_.clear();
  records_.clear();
  by_name_.clear();
  by_part_name_.clear();
  detached_ = std::move(why);
}

}  // namespace engine
