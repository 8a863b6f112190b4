#pragma once

// The zip file format as far as a Word document needs it (APPNOTE 6.3): the end of central
// directory record (with its zip64 form), central directory records, local file headers and
// data descriptors. Pure functions over bytes: reading them never trusts a length it has not
// checked against the bytes at hand, and writing gives the records of a new entry.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine::zip {

inline constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
inline constexpr std::uint32_t kCentralHeaderSignature = 0x02014b50;
inline constexpr std::uint32_t kEndSignature = 0x06054b50;
inline constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
inline constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
inline constexpr std::uint32_t kDataDescriptorSignature = 0x08074b50;

inline constexpr std::size_t kLocalHeaderSize = 30;
inline constexpr std::size_t kCentralHeaderSize = 46;
inline constexpr std::size_t kEndSize = 22;
inline constexpr std::size_t kZip64LocatorSize = 20;
inline constexpr std::size_t kZip64EndSize = 56;
// The end record and the longest comment it may carry: where to look for it.
inline constexpr std::size_t kEndSearchSize = kEndSize + 0xFFFF;

inline constexpr std::uint16_t kFlagEncrypted = 1u << 0;
inline constexpr std::uint16_t kFlagDataDescriptor = 1u << 3;
inline constexpr std::uint16_t kFlagUtf8 = 1u << 11;

inline constexpr std::uint16_t kMethodStored = 0;
inline constexpr std::uint16_t kMethodDeflated = 8;

std::uint16_t GetU16(std::string_view bytes, std::size_t at);
std::uint32_t GetU32(std::string_view bytes, std::size_t at);
std::uint64_t GetU64(std::string_view bytes, std::size_t at);
void PutU16(std::string& out, std::uint16_t value);
void PutU32(std::string& out, std::uint32_t value);
void SetU32(std::string& bytes, std::size_t at, std::uint32_t value);
void SetU64(std::string& bytes, std::size_t at, std::uint64_t value);

// Where the central directory is, from the end of the file.
struct Directory {
  std::uint64_t offset = 0;      // of the first central record
  std::uint64_t size = 0;        // of all central records
  std::uint64_t entries = 0;     // as the end record counts them
  std::uint64_t end_offset = 0;  // of the end record (or of the zip64 end record)
  std::string comment;           // the archive's comment
};

enum class DirectoryProblem {
  kNoEnd,          // no end record: not a zip file, or a truncated one
  kMultiDisk,      // a split archive
  kOutOfRange,     // the directory the end record describes lies outside the file
  kTrailingBytes,  // the end record's comment does not end where the file does
  kDirectoryGap,   // the directory does not end where the end record (or zip64 end) starts
};

// Finds the end record in tail, the last bytes of a file of file_size bytes. zip64_end holds
// the bytes at zip64_end_offset when the caller has read them (see Zip64EndOffset); without
// them a zip64 archive gives its end offset through zip64_end_wanted.
struct EndSearch {
  std::optional<Directory> directory;
  std::optional<DirectoryProblem> problem;
  std::optional<std::uint64_t> zip64_end_wanted;  // read 56 bytes there and search again
};
EndSearch FindDirectory(std::string_view tail, std::uint64_t file_size,
                        std::optional<std::string_view> zip64_end = std::nullopt);

// One central directory record.
struct CentralRecord {
  std::string name;  // as stored (UTF-8 when the flag says so, else CP437 or anything)
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t size = 0;
  std::uint64_t local_offset = 0;
  std::uint32_t disk = 0;
  // The record's own bytes, so that a copy keeps every field; and where in them the local
  // header's offset is kept (the 32-bit field, or the zip64 extra field's).
  std::string raw;
  std::size_t offset_at = 0;
  bool offset_is_64 = false;
};

// Why the records of a directory do not add up.
enum class RecordProblem {
  kCountTooHigh,  // fewer records than the end record counts
  kCountTooLow,   // bytes of further records after the counted ones
  kSignature,     // a record without its signature
  kCut,           // a record longer than the bytes left
  kExtraFields,   // extra fields whose lengths do not fit their space
  kZip64Field,    // a size or offset said to be in a zip64 field that does not hold it
  kNameEncoding,  // a name or comment flagged UTF-8 that is not UTF-8
};

// The records of directory, the bytes of the central directory; nullopt when they do not
// add up to what the end record says, with the reason in *why when given.
std::optional<std::vector<CentralRecord>> ParseCentralDirectory(std::string_view directory,
                                                                std::uint64_t entries,
                                                                RecordProblem* why = nullptr);

// Why a local header disagrees with its central record.
enum class LocalProblem {
  kSignature,    // no local header there
  kExtraFields,  // its extra fields' lengths do not fit their space
  kMismatch,     // name, method, time, version or sizes differ from the central record
};

// Checks the local header of record (its first 30 bytes, name and extra fields, in local)
// against the record, as a strict reader does; nullopt when they agree.
std::optional<LocalProblem> CompareLocalHeader(std::string_view local, const CentralRecord& record);

// The local header of an entry: where its data starts, from the header's first 30 bytes.
struct LocalHeader {
  std::uint16_t flags = 0;
  std::uint64_t header_size = 0;  // 30 + name + extra
  std::uint16_t name_size = 0;
  std::uint16_t extra_size = 0;
};
std::optional<LocalHeader> ParseLocalHeader(std::string_view fixed_part);
// True when the extra fields hold a zip64 extended information field.
bool HasZip64Field(std::string_view extra);
// The length of the data descriptor after an entry's data: head holds the first 4 bytes
// after the data (fewer at the end of the file); zip64 as the local header says.
std::uint64_t DataDescriptorSize(std::string_view head, bool zip64);

// The records of a new entry written at local_offset, deflated or stored.
struct NewEntry {
  std::string name;
  std::uint16_t flags = kFlagUtf8;
  std::uint16_t method = kMethodDeflated;
  std::uint32_t crc = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t size = 0;
  std::uint16_t dos_time = 0;
  std::uint16_t dos_date = 0;
};
std::string LocalHeaderOf(const NewEntry& entry);
std::string CentralRecordOf(const NewEntry& entry, std::uint64_t local_offset);
// The end record for entries records of size bytes starting at offset.
std::string EndRecordOf(std::uint64_t entries, std::uint64_t offset, std::uint64_t size,
                        std::string_view comment);
// The MS-DOS time and date of a time_t, in local time (1980 at the earliest).
void DosTimeOf(std::int64_t seconds, std::uint16_t& dos_time, std::uint16_t& dos_date);

}  // namespace engine::zip
