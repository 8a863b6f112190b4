#pragma once

// A zip writer for tests that must be able to lie: every field of every header comes from a
// ZipMember the test may change after building it (a size the data does not have, a CRC that
// does not match, a zip64 extra field claiming petabytes), and the end records can be bent
// the same way. It writes what it is told and checks nothing.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torture {

inline constexpr std::uint16_t kMethodStored = 0;
inline constexpr std::uint16_t kMethodDeflate = 8;
inline constexpr std::uint16_t kFlagUtf8Name = 0x0800;
inline constexpr std::uint16_t kFlagEncrypted = 0x0001;
inline constexpr std::uint16_t kFlagDataDescriptor = 0x0008;

struct ZipMember {
  std::string name;
  std::string data;        // the bytes written after the local header, as they are
  std::uint32_t crc = 0;   // CRC-32 of the uncompressed contents, as recorded
  std::uint64_t size = 0;  // uncompressed size, as recorded
  std::uint16_t method = kMethodDeflate;
  std::uint16_t flags = kFlagUtf8Name;
  // Record the sizes and the offset in a zip64 extra field (the 32-bit fields say 0xFFFFFFFF);
  // BuildZip does so anyway for sizes of 4 GiB and more.
  bool zip64 = false;
  // Leave the CRC and sizes out of the local header and write them after the data, in a data
  // descriptor with its signature, as streaming zip writers do.
  bool data_descriptor = false;
};

// A member holding contents stored or deflated (raw deflate, level 6), with its true CRC and
// size.
ZipMember StoredMember(std::string name, std::string_view contents);
ZipMember DeflatedMember(std::string name, std::string_view contents);

// A deflated member whose contents are prefix, then chunk repeated count times, then suffix,
// made without ever holding the whole contents: a few megabytes of compressed data may stand
// for gigabytes. Its CRC and size are the true ones.
ZipMember RepeatedMember(std::string name, std::string_view prefix, std::string_view chunk,
                         std::uint64_t count, std::string_view suffix);

// How the end of the archive is written; each set field replaces the true value.
struct ZipEnd {
  std::optional<std::uint64_t> entry_count;       // in the end record(s)
  std::optional<std::uint64_t> directory_offset;  // in the end record(s)
  std::optional<std::uint64_t> directory_size;    // in the end record(s)
  bool zip64_end = false;  // add a zip64 end record and its locator; the classic one says 0xFFFF…
  std::optional<std::uint64_t> zip64_end_offset;  // what the locator says
  std::string comment;
};

// The archive: local headers and data in order, the central directory, the end record(s).
std::string BuildZip(const std::vector<ZipMember>& members, const ZipEnd& end = {});

// Where the central directory headers of a well-formed archive start (from its end record),
// in directory order; empty when the end record cannot be found.
struct DirectoryLayout {
  std::size_t end_record = 0;
  std::vector<std::size_t> headers;
};
std::optional<DirectoryLayout> FindDirectory(std::string_view archive);

// Offsets of fields inside a central directory header and the end record.
inline constexpr std::size_t kCentralCrc = 16;
inline constexpr std::size_t kCentralCompressedSize = 20;
inline constexpr std::size_t kCentralSize = 24;
inline constexpr std::size_t kCentralNameLength = 28;
inline constexpr std::size_t kCentralLocalOffset = 42;
inline constexpr std::size_t kCentralName = 46;
inline constexpr std::size_t kEndEntryCount = 10;
inline constexpr std::size_t kEndDirectorySize = 12;
inline constexpr std::size_t kEndDirectoryOffset = 16;

}  // namespace torture
