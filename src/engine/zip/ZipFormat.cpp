/*
 * Reads and writes the little-endian records of a zip archive in memory, with no file access of
 * its own. Reading starts from the end: FindDirectory looks for end records in the tail and lets
 * Evaluate judge them, a zip64 archive takes a second call with the bytes at zip64_end_wanted,
 * ParseCentralDirectory turns the directory's bytes into records, and CompareLocalHeader holds a
 * local header against one of them. Writing goes the other way: LocalHeaderOf, CentralRecordOf and
 * EndRecordOf return bytes that the caller must place at the offsets it passes in. No state is
 * kept between calls.
 */
#include "engine/zip/ZipFormat.h"

#include <ctime>

#include "text/Utf8.h"

namespace engine::zip {
namespace {

constexpr std::uint16_t kZip64FieldId = 0x0001;
// In a 32-bit or 16-bit field these maxima mean "look in the zip64 record or field" rather than a
// real figure.
constexpr std::uint32_t kMax32 = 0xFFFFFFFF;
constexpr std::uint16_t kMax16 = 0xFFFF;
constexpr std::uint16_t kVersionNeeded = 20;  // 2.0: deflate, folders
constexpr std::uint16_t kVersionMadeBy = 20;  // MS-DOS attributes, 2.0

constexpr std::uint16_t kAesFieldId = 0x9901;
constexpr std::uint16_t kMethodAes = 99;

// The extra field of extra with id wanted: where its data starts and its length, or nullopt.
std::optional<std::pair<std::size_t, std::size_t>> FieldOf(std::string_view extra,
                                                           std::uint16_t wanted) {
  // A field is a two-byte id, a two-byte length and the data. The first match wins, and a field
  // that runs past the end stops the search, so the range returned lies inside extra.
  for (std::size_t at = 0; at + 4 <= extra.size();) {
    const std::uint16_t id = GetU16(extra, at);
    const std::uint16_t length = GetU16(extra, at + 2);
    if (at + 4 + length > extra.size()) return std::nullopt;
    if (id == wanted) return std::pair{at + 4, static_cast<std::size_t>(length)};
    at += 4 + length;
  }
  return std::nullopt;
}

// The zip64 extended information field of extra: its data, or nullopt.
std::optional<std::pair<std::size_t, std::size_t>> Zip64Field(std::string_view extra) {
  return FieldOf(extra, kZip64FieldId);
}

// An entry encrypted with WinZip's AES names the real method in a field of its own.
bool AesFieldFits(std::string_view extra) {
  const auto field = FieldOf(extra, kAesFieldId);
  // The length test comes first because the strength is read at byte 4 of the data, after a
  // two-byte version and the two letters "AE".
  if (!field || field->second < 7) return false;
  const std::uint8_t strength = static_cast<std::uint8_t>(extra[field->first + 4]);
  return extra.substr(field->first + 2, 2) == "AE" && strength >= 1 && strength <= 3;
}

// True when the extra fields fill their space exactly, but for up to three zero bytes of
// padding (as Android's aligning tools leave).
bool ExtraFieldsFit(std::string_view extra) {
  std::size_t at = 0;
  // at never passes the size, so the subtraction cannot wrap. With 11 bytes and a first field of
  // length 4, at becomes 8 and the last 3 bytes must be zero. Four zero bytes read as an empty
  // field with id 0, so longer runs of zeros pass too.
  while (extra.size() - at >= 4) {
    const std::size_t length = GetU16(extra, at + 2);
    if (length > extra.size() - at - 4) return false;
    at += 4 + length;
  }
  return extra.find_first_not_of('\0', at) == std::string_view::npos;
}

}  // namespace

// The caller must make sure that at + 2 bytes exist; nothing is checked here. The casts to
// unsigned char keep bytes from 0x80 up from being sign-extended: 2C 01 gives 0x012C, which is
// 300.
std::uint16_t GetU16(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    static_cast<unsigned char>(bytes[at + 1]) << 8);
}

std::uint32_t GetU32(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint32_t>(GetU16(bytes, at)) |
         static_cast<std::uint32_t>(GetU16(bytes, at + 2)) << 16;
}

std::uint64_t GetU64(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint64_t>(GetU32(bytes, at)) |
         static_cast<std::uint64_t>(GetU32(bytes, at + 4)) << 32;
}

// Appends the low byte first by arithmetic, so the result does not depend on the host's byte
// order.
void PutU16(std::string& out, std::uint16_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>(value >> 8);
}

void PutU32(std::string& out, std::uint32_t value) {
  PutU16(out, static_cast<std::uint16_t>(value & 0xFFFF));
  PutU16(out, static_cast<std::uint16_t>(value >> 16));
}

// Overwrites four bytes in place and leaves the length alone, unlike PutU32; at + 4 must not
// exceed the size.
void SetU32(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

void SetU64(std::string& bytes, std::size_t at, std::uint64_t value) {
  for (std::size_t i = 0; i < 8; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

namespace {

// What the end record at tail[at] says, checked against the file.
EndSearch Evaluate(std::string_view tail, std::size_t at, std::uint64_t file_size,
                   std::optional<std::string_view> zip64_end) {
  EndSearch result;
  // FindDirectory has made sure that tail is no longer than the file. For a file of 100000 bytes
  // and a tail of 65557, the tail starts at 34443, and an end record at tail position 65535 lies
  // at 99978.
  const std::uint64_t tail_start = file_size - tail.size();
  Directory directory;
  directory.end_offset = tail_start + at;
  const std::uint16_t disk = GetU16(tail, at + 4);
  const std::uint16_t directory_disk = GetU16(tail, at + 6);
  const std::uint16_t entries_here = GetU16(tail, at + 8);
  directory.entries = GetU16(tail, at + 10);
  directory.size = GetU32(tail, at + 12);
  directory.offset = GetU32(tail, at + 16);
  directory.comment = std::string(tail.substr(at + kEndSize, GetU16(tail, at + 20)));
  if (disk != 0 || directory_disk != 0 || entries_here != directory.entries) {
    result.problem = DirectoryProblem::kMultiDisk;
    return result;
  }

  // A zip64 archive keeps the real figures in its zip64 end record, which a locator right
  // before the end record points at.
  const bool maybe_zip64 =
      directory.entries == kMax16 || directory.size == kMax32 || directory.offset == kMax32;
  // Without a locator the maxima are taken literally, so an archive of exactly 65535 entries can
  // still be read; an offset or size that was only a marker is left to the range check below.
  if (maybe_zip64 && at >= kZip64LocatorSize &&
      GetU32(tail, at - kZip64LocatorSize) == kZip64LocatorSignature) {
    const std::size_t locator = at - kZip64LocatorSize;
    if (GetU32(tail, locator + 4) != 0 || GetU32(tail, locator + 16) > 1) {
      result.problem = DirectoryProblem::kMultiDisk;
      return result;
    }
    const std::uint64_t end64 = GetU64(tail, locator + 8);
    // The first test keeps the subtraction from wrapping. The zip64 end record (56 bytes) and the
    // locator (20) must both fit before the end record: with that one at 10000, end64 may be 9924
    // at most.
    if (end64 > directory.end_offset ||
        directory.end_offset - end64 < kZip64EndSize + kZip64LocatorSize) {
      result.problem = DirectoryProblem::kOutOfRange;
      return result;
    }
    // First pass: only the offset is known. The caller reads the bytes there and searches again
    // with the same tail, which leads back to this point with the record in hand.
    if (!zip64_end) {
      result.zip64_end_wanted = end64;
      return result;
    }
    const std::string_view record = *zip64_end;
    if (record.size() < kZip64EndSize || GetU32(record, 0) != kZip64EndSignature) {
      result.problem = DirectoryProblem::kOutOfRange;
      return result;
    }
    if (GetU32(record, 16) != 0 || GetU32(record, 20) != 0 ||
        GetU64(record, 24) != GetU64(record, 32)) {
      result.problem = DirectoryProblem::kMultiDisk;
      return result;
    }
    directory.entries = GetU64(record, 32);
    directory.size = GetU64(record, 40);
    directory.offset = GetU64(record, 48);
    // In a zip64 archive the directory is followed by the zip64 end record, so the checks below
    // measure against that one.
    directory.end_offset = end64;
  }
  // Subtracting instead of adding offset and size keeps huge 64-bit values from wrapping round to
  // a plausible sum; once this has passed, the addition below cannot overflow.
  if (directory.offset > directory.end_offset ||
      directory.size > directory.end_offset - directory.offset) {
    result.problem = DirectoryProblem::kOutOfRange;
    return result;
  }
  if (directory.offset + directory.size != directory.end_offset) {
    result.problem = DirectoryProblem::kDirectoryGap;
    return result;
  }
  result.directory = std::move(directory);
  return result;
}

}  // namespace

EndSearch FindDirectory(std::string_view tail, std::uint64_t file_size,
                        std::optional<std::string_view> zip64_end) {
  EndSearch result;
  result.problem = DirectoryProblem::kNoEnd;
  if (tail.size() < kEndSize || tail.size() > file_size) return result;
  // The end record is the one whose comment ends where the file does, and whose directory
  // lies in the file; a comment may hold the signature too. Should none hold up, the last
  // one says why. Bytes after the end record are no part of a sound archive: a record
  // followed by them says so when it is the only one.
  bool first = true;
  bool followed = false;
  // Goes backwards from the last place where 22 bytes still fit. The decrement inside the
  // condition lets position 0 be tried before the loop ends: a tail of exactly 22 bytes gives one
  // round, at 0.
  for (std::size_t at = tail.size() - kEndSize + 1; at-- > 0;) {
    if (GetU32(tail, at) != kEndSignature) continue;
    const std::size_t end = at + kEndSize + GetU16(tail, at + 20);
    if (end > tail.size()) continue;
    // A comment that stops short of the tail's end is only noted, since these bytes may be a
    // chance match inside the real record's comment.
    if (end != tail.size()) {
      followed = true;
      continue;
    }
    EndSearch candidate = Evaluate(tail, at, file_size, zip64_end);
    // A request for the zip64 record counts as a find: the search stops here, and the candidate is
    // judged in full on the next call.
    if (candidate.directory || candidate.zip64_end_wanted) return candidate;
    if (first) result = std::move(candidate);
    first = false;
  }
  // first is still true only if no record reached Evaluate, so this never hides a more precise
  // reason.
  if (first && followed) result.problem = DirectoryProblem::kTrailingBytes;
  return result;
}

std::optional<std::vector<CentralRecord>> ParseCentralDirectory(std::string_view directory,
                                                                std::uint64_t entries,
                                                                RecordProblem* why) {
  const auto refuse = [why](RecordProblem problem) -> std::optional<std::vector<CentralRecord>> {
    if (why != nullptr) *why = problem;
    return std::nullopt;
  };
  // Every record takes at least 46 bytes: a count the bytes cannot hold is a lie.
  if (entries > directory.size() / kCentralHeaderSize) return refuse(RecordProblem::kCountTooHigh);
  std::vector<CentralRecord> records;
  // The check above bounds this allocation by the bytes at hand: 4600 bytes allow 100 records at
  // most, whatever the end record claims.
  records.reserve(static_cast<std::size_t>(entries));
  std::size_t at = 0;
  for (std::uint64_t i = 0; i < entries; ++i) {
    // at never exceeds the size, because it only moves past records found to fit; the subtraction
    // therefore cannot wrap.
    if (directory.size() - at < kCentralHeaderSize) return refuse(RecordProblem::kCountTooHigh);
    if (GetU32(directory, at) != kCentralHeaderSignature) return refuse(RecordProblem::kSignature);
    const std::size_t name_size = GetU16(directory, at + 28);
    const std::size_t extra_size = GetU16(directory, at + 30);
    const std::size_t comment_size = GetU16(directory, at + 32);
    const std::size_t record_size = kCentralHeaderSize + name_size + extra_size + comment_size;
    if (directory.size() - at < record_size) return refuse(RecordProblem::kCut);

    CentralRecord record;
    record.flags = GetU16(directory, at + 8);
    record.method = GetU16(directory, at + 10);
    record.crc = GetU32(directory, at + 16);
    record.compressed_size = GetU32(directory, at + 20);
    record.size = GetU32(directory, at + 24);
    record.disk = GetU16(directory, at + 34);
    record.local_offset = GetU32(directory, at + 42);
    // The place of the 32-bit offset within the record; replaced below when the offset is in the
    // zip64 field.
    record.offset_at = 42;
    record.name = std::string(directory.substr(at + kCentralHeaderSize, name_size));
    record.raw = std::string(directory.substr(at, record_size));
    // Both texts are checked, as the one flag covers name and comment; the comment is the last
    // comment_size bytes of raw. Without the flag any bytes are accepted.
    if ((record.flags & kFlagUtf8) != 0 &&
        (!text::IsValidUtf8(record.name) ||
         !text::IsValidUtf8(std::string_view(record.raw).substr(record_size - comment_size)))) {
      return refuse(RecordProblem::kNameEncoding);
    }

    // Fields at their 32-bit (or 16-bit) maximum are in the zip64 field, in this order.
    const std::string_view extra =
        std::string_view(record.raw).substr(kCentralHeaderSize + name_size, extra_size);
    if (!ExtraFieldsFit(extra) || (record.method == kMethodAes && !AesFieldFits(extra))) {
      return refuse(RecordProblem::kExtraFields);
    }
    // The four tests are made before any value is replaced, because take overwrites the fields
    // they look at.
    const bool wide_size = record.size == kMax32;
    const bool wide_compressed = record.compressed_size == kMax32;
    const bool wide_offset = record.local_offset == kMax32;
    const bool wide_disk = record.disk == kMax16;
    if (wide_size || wide_compressed || wide_offset || wide_disk) {
      const auto field = Zip64Field(extra);
      if (!field) return refuse(RecordProblem::kZip64Field);
      std::size_t position = field->first;
      const std::size_t end = field->first + field->second;
      // The zip64 field holds only the values whose fixed field is at its maximum, so a value that
      // is not wide must not move position. If just the offset is wide, it is the first eight
      // bytes of the data.
      auto take = [&](std::uint64_t& value, bool wide) -> bool {
        if (!wide) return true;
        if (end - position < 8) return false;
        value = GetU64(extra, position);
        position += 8;
        return true;
      };
      if (!take(record.size, wide_size) || !take(record.compressed_size, wide_compressed)) {
        return refuse(RecordProblem::kZip64Field);
      }
      if (wide_offset) {
        // Must be noted before take moves position on. With a 10-byte name and a zip64 field that
        // comes first and holds both sizes, position is 4 + 16 = 20, so the offset lies at 46 + 10
        // + 20 = 76 in raw.
        record.offset_at = kCentralHeaderSize + name_size + position;
        record.offset_is_64 = true;
      }
      if (!take(record.local_offset, wide_offset)) return refuse(RecordProblem::kZip64Field);
      if (wide_disk) {
        if (end - position < 4) return refuse(RecordProblem::kZip64Field);
        record.disk = GetU32(extra, position);
      }
    }
    records.push_back(std::move(record));
    at += record_size;
  }
  // A directory holding more records than the end record counts would be read in part and
  // saved without the rest.
  if (at != directory.size()) return refuse(RecordProblem::kCountTooLow);
  return records;
}

// local must hold the whole header with name and extra fields, or the answer is kSignature. record
// needs its raw bytes filled, as ParseCentralDirectory does, because version and time are compared
// from there.
std::optional<LocalProblem> CompareLocalHeader(std::string_view local,
                                               const CentralRecord& record) {
  if (local.size() < kLocalHeaderSize || GetU32(local, 0) != kLocalHeaderSignature) {
    return LocalProblem::kSignature;
  }
  const std::size_t name_size = GetU16(local, 26);
  const std::size_t extra_size = GetU16(local, 28);
  if (local.size() < kLocalHeaderSize + name_size + extra_size) return LocalProblem::kSignature;
  const std::string_view extra = local.substr(kLocalHeaderSize + name_size, extra_size);
  if (!ExtraFieldsFit(extra)) return LocalProblem::kExtraFields;
  const std::string_view central = record.raw;
  // The central record may ask for a higher version than the local header, but not a lower one: 45
  // against 20 passes, 20 against 45 does not. Time and date are compared together as one 32-bit
  // value.
  const bool same_header = GetU16(central, 6) >= GetU16(local, 4) &&
                           GetU16(local, 8) == record.method &&
                           GetU32(local, 10) == GetU32(central, 12) &&
                           local.substr(kLocalHeaderSize, name_size) == record.name;
  if (!same_header) return LocalProblem::kMismatch;
  // ParseCentralDirectory checks the name only when the central flag is set; this covers a flag
  // set in the local header alone.
  if ((GetU16(local, 6) & kFlagUtf8) != 0 && !text::IsValidUtf8(record.name)) {
    return LocalProblem::kMismatch;
  }

  std::uint64_t size = GetU32(local, 22);
  std::uint64_t compressed_size = GetU32(local, 18);
  if (size == kMax32 || compressed_size == kMax32) {
    // A local zip64 field holds both sizes, the uncompressed one first.
    const auto field = Zip64Field(extra);
    // The compressed size is second in the field, at byte 8, so it needs 16 bytes even when the
    // uncompressed size is not wide.
    if (!field || field->second < (compressed_size == kMax32 ? 16u : 8u)) {
      return LocalProblem::kMismatch;
    }
    if (size == kMax32) size = GetU64(extra, field->first);
    if (compressed_size == kMax32) compressed_size = GetU64(extra, field->first + 8);
  }
  const std::uint32_t crc = GetU32(local, 14);
  if (crc == record.crc && size == record.size && compressed_size == record.compressed_size) {
    return std::nullopt;
  }
  // Behind a data descriptor the local header may leave all three zero.
  const bool described = (GetU16(local, 6) & kFlagDataDescriptor) != 0;
  // The values are those after the zip64 step, so 0xFFFFFFFF markers with zeros in the zip64 field
  // pass as well. One nonzero value among the three is a mismatch.
  if (described && crc == 0 && size == 0 && compressed_size == 0) return std::nullopt;
  return LocalProblem::kMismatch;
}

// Needs only the fixed 30 bytes; the name and extra fields are counted, not read. The data starts
// header_size bytes after the header: a 5-byte name and a 4-byte extra field give 39.
std::optional<LocalHeader> ParseLocalHeader(std::string_view fixed_part) {
  if (fixed_part.size() < kLocalHeaderSize || GetU32(fixed_part, 0) != kLocalHeaderSignature) {
    return std::nullopt;
  }
  LocalHeader header;
  header.flags = GetU16(fixed_part, 6);
  header.name_size = GetU16(fixed_part, 26);
  header.extra_size = GetU16(fixed_part, 28);
  header.header_size = kLocalHeaderSize + header.name_size + header.extra_size;
  return header;
}

bool HasZip64Field(std::string_view extra) { return Zip64Field(extra).has_value(); }

std::uint64_t DataDescriptorSize(std::string_view head, bool zip64) {
  // A CRC and two sizes, which are 8 bytes each in zip64: 12 or 20 bytes, and 16 or 24 with the
  // optional signature. A head under 4 bytes counts as unsigned.
  const std::uint64_t fields = zip64 ? 4 + 8 + 8 : 4 + 4 + 4;
  const bool signed_descriptor = head.size() >= 4 && GetU32(head, 0) == kDataDescriptorSignature;
  return fields + (signed_descriptor ? 4 : 0);
}

namespace {

// The fields a local header and a central record share, from the flags to the name's length.
void PutEntryFields(std::string& out, const NewEntry& entry) {
  PutU16(out, entry.flags);
  PutU16(out, entry.method);
  PutU16(out, entry.dos_time);
  PutU16(out, entry.dos_date);
  PutU32(out, entry.crc);
  // Sizes are cut to 32 bits and no zip64 field is written, so they must stay below 0xFFFFFFFF,
  // which a reader takes as the zip64 marker. The name's length must fit 16 bits.
  PutU32(out, static_cast<std::uint32_t>(entry.compressed_size));
  PutU32(out, static_cast<std::uint32_t>(entry.size));
  PutU16(out, static_cast<std::uint16_t>(entry.name.size()));
}

}  // namespace

// The CRC and sizes go into the header itself, so entry must have its final figures. The data
// follows directly: for the name "a.txt" it starts 35 bytes after the header.
std::string LocalHeaderOf(const NewEntry& entry) {
  std::string out;
  out.reserve(kLocalHeaderSize + entry.name.size());
  PutU32(out, kLocalHeaderSignature);
  PutU16(out, kVersionNeeded);
  PutEntryFields(out, entry);
  PutU16(out, 0);  // extra fields
  out += entry.name;
  return out;
}

// Must be given the same entry as LocalHeaderOf: both write it through PutEntryFields with the
// same version needed, which is what CompareLocalHeader expects. local_offset must be below
// 0xFFFFFFFF, as it is stored in 32 bits.
std::string CentralRecordOf(const NewEntry& entry, std::uint64_t local_offset) {
  std::string out;
  out.reserve(kCentralHeaderSize + entry.name.size());
  PutU32(out, kCentralHeaderSignature);
  PutU16(out, kVersionMadeBy);
  PutU16(out, kVersionNeeded);
  PutEntryFields(out, entry);
  PutU16(out, 0);  // extra fields
  PutU16(out, 0);  // comment
  PutU16(out, 0);  // disk
  PutU16(out, 0);  // internal attributes
  PutU32(out, 0);  // external attributes
  PutU32(out, static_cast<std::uint32_t>(local_offset));
  out += entry.name;
  return out;
}

// The record belongs at offset + size, or FindDirectory reports kDirectoryGap. The format puts
// size before offset, the reverse of the parameters. Both entry counts are equal because there is
// a single disk. The comment may have 65535 bytes at most.
std::string EndRecordOf(std::uint64_t entries, std::uint64_t offset, std::uint64_t size,
                        std::string_view comment) {
  std::string out;
  out.reserve(kEndSize + comment.size());
  PutU32(out, kEndSignature);
  PutU16(out, 0);
  PutU16(out, 0);
  PutU16(out, static_cast<std::uint16_t>(entries));
  PutU16(out, static_cast<std::uint16_t>(entries));
  PutU32(out, static_cast<std::uint32_t>(size));
  PutU32(out, static_cast<std::uint32_t>(offset));
  PutU16(out, static_cast<std::uint16_t>(comment.size()));
  out += comment;
  return out;
}

void DosTimeOf(std::int64_t seconds, std::uint16_t& dos_time, std::uint16_t& dos_date) {
  const std::time_t when = static_cast<std::time_t>(seconds);
  std::tm local{};
  // A time that cannot be converted and one before 1980 get the same fallback, as the year is
  // stored as a count from 1980.
  if (::localtime_r(&when, &local) == nullptr || local.tm_year < 80) {
    dos_time = 0;
    dos_date = (1 << 5) | 1;  // 1980-01-01
    return;
  }
  // Seconds are kept in steps of two: 13:45:31 becomes 13 * 2048 + 45 * 32 + 15 = 28079 and reads
  // back as 13:45:30.
  dos_time = static_cast<std::uint16_t>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
  // tm_mon counts from 0 and the stored month from 1: tm_year 100, tm_mon 2 and tm_mday 15 give 20
  // * 512 + 3 * 32 + 15 = 10351.
  dos_date = static_cast<std::uint16_t>((local.tm_year - 80) << 9 | (local.tm_mon + 1) << 5 |
                                        local.tm_mday);
}

}  // namespace engine::zip
