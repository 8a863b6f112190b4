/*
 * Turns contents into ZipMember records and lays such records out as the bytes of a zip archive in
 * memory. The member functions compress through RawDeflater and sum through Crc, and a caller may
 * alter the fields before passing them on. BuildZip then appends everything in file order,
 * remembering where each local header starts because the directory has to repeat it. FindDirectory
 * goes the other way, from the end record to the central headers, so that finished bytes can be
 * patched. Nothing is shared between calls; each deflater serves one member.
 */
#include "ZipWriter.h"

#include <stdexcept>

#include <zlib.h>

namespace torture {
namespace {

constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kDataDescriptorSignature = 0x08074b50;
constexpr std::uint16_t kZip64ExtraId = 0x0001;
constexpr std::uint32_t k32 = 0xFFFFFFFFu;
constexpr std::uint16_t k16 = 0xFFFFu;
// DOS time keeps the hour from bit 11 up: 9 << 11 = 0x4800. With a fixed stamp the same members
// give the same bytes on every run.
constexpr std::uint16_t kDosTime = 0x4800;  // 09:00:00
constexpr std::uint16_t kDosDate = 0x5C2F;  // 2026-01-15

// Writes the low byte first and drops everything above 16 bits without complaint; Put32 and Put64
// are built on it and so keep the same byte order.
void Put16(std::string& out, std::uint64_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}
void Put32(std::string& out, std::uint64_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, (value >> 16) & 0xFFFF);
}
void Put64(std::string& out, std::uint64_t value) {
  Put32(out, value & k32);
  Put32(out, value >> 32);
}
std::uint32_t Get32(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  }
  return value;
}
std::uint16_t Get16(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    static_cast<unsigned char>(bytes[at + 1]) << 8);
}

// Continues from crc, so a sum can run over several pieces; 0 starts a new one, and empty input
// returns it unchanged. zlib takes a 32-bit length, hence steps of at most 1 GiB: 2.5 GiB goes in
// as 1, 1 and 0.5.
std::uint32_t Crc(std::uint32_t crc, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const std::size_t piece = std::min<std::size_t>(bytes.size() - done, 1u << 30);
    crc = static_cast<std::uint32_t>(
        crc32(crc, reinterpret_cast<const Bytef*>(bytes.data() + done), static_cast<uInt>(piece)));
    done += piece;
  }
  return crc;
}

// Raw deflate with full flushes between pieces: after a full flush the compressor forgets what
// came before, so the bytes of a repeated piece are the same every time.
class RawDeflater {
 public:
  RawDeflater() {
    // Negative window bits ask zlib for bare deflate data without its own header and checksum,
    // which is the form a zip entry holds.
    if (deflateInit2(&stream_, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      throw std::runtime_error("deflateInit2 failed");
    }
  }
  ~RawDeflater() { deflateEnd(&stream_); }
  // zlib's internal state is tied to this z_stream, and a copy would release it a second time in
  // its destructor.
  RawDeflater(const RawDeflater&) = delete;
  RawDeflater& operator=(const RawDeflater&) = delete;

  // The stream carries on from one call to the next, so the results must be joined in call order,
  // and Z_FINISH belongs to the last call. Input has to stay below 4 GiB, since avail_in is 32
  // bits wide.
  std::string Piece(std::string_view input, int flush) {
    std::string out;
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    stream_.avail_in = static_cast<uInt>(input.size());
    char buffer[1 << 16];
    int status = Z_OK;
    // A completely filled buffer means more output may be waiting, so deflate is called again.
    // When finishing, the loop also goes on until Z_STREAM_END; stopping earlier would cut off the
    // end of the stream.
    do {
      stream_.next_out = reinterpret_cast<Bytef*>(buffer);
      stream_.avail_out = sizeof buffer;
      status = deflate(&stream_, flush);
      if (status == Z_STREAM_ERROR) throw std::runtime_error("deflate failed");
      out.append(buffer, sizeof buffer - stream_.avail_out);
    } while (stream_.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
    return out;
  }

 private:
  z_stream stream_{};
};

}  // namespace

ZipMember StoredMember(std::string name, std::string_view contents) {
  ZipMember member;
  member.name = std::move(name);
  member.data = std::string(contents);
  member.crc = Crc(0, contents);
  member.size = contents.size();
  member.method = kMethodStored;
  return member;
}

ZipMember DeflatedMember(std::string name, std::string_view contents) {
  ZipMember member;
  member.name = std::move(name);
  member.crc = Crc(0, contents);
  member.size = contents.size();
  member.method = kMethodDeflate;
  RawDeflater deflater;
  member.data = deflater.Piece(contents, Z_FINISH);
  return member;
}

ZipMember RepeatedMember(std::string name, std::string_view prefix, std::string_view chunk,
                         std::uint64_t count, std::string_view suffix) {
  ZipMember member;
  member.name = std::move(name);
  member.method = kMethodDeflate;
  RawDeflater deflater;
  // The flush after the prefix keeps the chunk's compressed form from referring back into it; such
  // references would point at the wrong bytes in the second and later copies.
  member.data = deflater.Piece(prefix, Z_FULL_FLUSH);
  std::uint32_t crc = Crc(0, prefix);
  if (count > 0) {
    const std::string piece = deflater.Piece(chunk, Z_FULL_FLUSH);
    member.data.reserve(member.data.size() + piece.size() * count + 64);
    for (std::uint64_t i = 0; i < count; ++i) member.data += piece;
    // CRC of chunk repeated count times, by combining rather than by reading it all.
    const std::uint32_t chunk_crc = Crc(0, chunk);
    std::uint32_t block_crc = chunk_crc;
    std::uint64_t block_length = chunk.size();
    std::uint32_t total = 0;
    std::uint64_t total_length = 0;
    // Walks the bits of count while the block doubles: 1, 2, 4 copies and so on. For count 5
    // (binary 101) total takes 1 copy, skips the block of 2 and appends the block of 4. The number
    // of steps grows with the bits of count, not with count.
    for (std::uint64_t remaining = count; remaining != 0; remaining >>= 1) {
      if ((remaining & 1) != 0) {
        total = total_length == 0 ? block_crc
                                  : static_cast<std::uint32_t>(crc32_combine(
                                        total, block_crc, static_cast<z_off_t>(block_length)));
        total_length += block_length;
      }
      block_crc = static_cast<std::uint32_t>(
          crc32_combine(block_crc, block_crc, static_cast<z_off_t>(block_length)));
      block_length *= 2;
    }
    crc = static_cast<std::uint32_t>(crc32_combine(crc, total, static_cast<z_off_t>(total_length)));
  }
  crc = Crc(crc, suffix);
  member.data += deflater.Piece(suffix, Z_FINISH);
  member.crc = crc;
  member.size = prefix.size() + chunk.size() * count + suffix.size();
  return member;
}

std::string BuildZip(const std::vector<ZipMember>& given, const ZipEnd& end) {
  // Sizes that do not fit 32 bits need the zip64 fields.
  std::vector<ZipMember> members = given;
  for (ZipMember& member : members) {
    // The bound includes 0xFFFFFFFF itself, because that value is the marker for zip64. A flag the
    // caller has set stays set.
    member.zip64 |= member.size >= k32 || member.data.size() >= k32;
  }
  std::string out;
  std::vector<std::uint64_t> offsets;
  // The uncompressed size comes first here, the reverse of the 32-bit header fields. Local headers
  // pass no offset and get 16 bytes of content; central ones get 24.
  const auto zip64_extra = [](const ZipMember& member, std::optional<std::uint64_t> offset) {
    std::string extra;
    Put16(extra, kZip64ExtraId);
    Put16(extra, offset ? 24 : 16);
    Put64(extra, member.size);
    Put64(extra, member.data.size());
    if (offset) Put64(extra, *offset);
    return extra;
  };
  for (const ZipMember& member : members) {
    offsets.push_back(out.size());
    const std::string extra = member.zip64 ? zip64_extra(member, std::nullopt) : std::string();
    const bool later = member.data_descriptor;
    Put32(out, kLocalSignature);
    Put16(out, member.zip64 ? 45 : 20);
    Put16(out, member.flags | (later ? kFlagDataDescriptor : 0));
    Put16(out, member.method);
    Put16(out, kDosTime);
    Put16(out, kDosDate);
    Put32(out, later ? 0 : member.crc);
    // The descriptor case is tested first, so a member with both options has 0 here and not the
    // zip64 marker.
    Put32(out, later ? 0 : member.zip64 ? k32 : member.data.size() & k32);
    Put32(out, later ? 0 : member.zip64 ? k32 : member.size & k32);
    Put16(out, member.name.size());
    Put16(out, extra.size());
    out += member.name;
    out += extra;
    out += member.data;
    if (later) {
      Put32(out, kDataDescriptorSignature);
      Put32(out, member.crc);
      if (member.zip64) {
        Put64(out, member.data.size());
        Put64(out, member.size);
      } else {
        Put32(out, member.data.size() & k32);
        Put32(out, member.size & k32);
      }
    }
  }
  const std::uint64_t directory_offset = out.size();
  for (std::size_t i = 0; i < members.size(); ++i) {
    const ZipMember& member = members[i];
    const std::string extra = member.zip64 ? zip64_extra(member, offsets[i]) : std::string();
    Put32(out, kCentralSignature);
    Put16(out, member.zip64 ? 45 : 20);
    Put16(out, member.zip64 ? 45 : 20);
    Put16(out, member.flags | (member.data_descriptor ? kFlagDataDescriptor : 0));
    Put16(out, member.method);
    Put16(out, kDosTime);
    Put16(out, kDosDate);
    Put32(out, member.crc);
    Put32(out, member.zip64 ? k32 : member.data.size() & k32);
    Put32(out, member.zip64 ? k32 : member.size & k32);
    Put16(out, member.name.size());
    Put16(out, extra.size());
    Put16(out, 0);  // comment
    Put16(out, 0);  // disk
    Put16(out, 0);  // internal attributes
    Put32(out, 0);  // external attributes
    Put32(out, member.zip64 ? k32 : offsets[i] & k32);
    out += member.name;
    out += extra;
  }
  const std::uint64_t directory_size = out.size() - directory_offset;
  const std::uint64_t count = end.entry_count.value_or(members.size());
  const std::uint64_t size = end.directory_size.value_or(directory_size);
  const std::uint64_t offset = end.directory_offset.value_or(directory_offset);
  if (end.zip64_end) {
    const std::uint64_t record = out.size();
    Put32(out, kZip64EndSignature);
    // The length of the record after this field: 2 + 2 + 4 + 4 bytes and four 8-byte values make
    // 44.
    Put64(out, 44);
    Put16(out, 45);
    Put16(out, 45);
    Put32(out, 0);
    Put32(out, 0);
    Put64(out, count);
    Put64(out, count);
    Put64(out, size);
    Put64(out, offset);
    Put32(out, kZip64LocatorSignature);
    Put32(out, 0);
    Put64(out, end.zip64_end_offset.value_or(record));
    Put32(out, 1);
  }
  Put32(out, kEndSignature);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, end.zip64_end ? k16 : count & k16);
  Put16(out, end.zip64_end ? k16 : count & k16);
  Put32(out, end.zip64_end ? k32 : size & k32);
  Put32(out, end.zip64_end ? k32 : offset & k32);
  Put16(out, end.comment.size());
  out += end.comment;
  return out;
}

std::optional<DirectoryLayout> FindDirectory(std::string_view archive) {
  constexpr std::size_t kEndLength = 22;
  if (archive.size() < kEndLength) return std::nullopt;
  // Scans backwards from the last place where a 22-byte end record fits, down to 0. The decrement
  // in the condition keeps the unsigned index from wrapping: for a 22-byte archive the body runs
  // once, with at = 0.
  for (std::size_t at = archive.size() - kEndLength + 1; at-- > 0;) {
    if (Get32(archive, at) != kEndSignature) continue;
    DirectoryLayout layout;
    layout.end_record = at;
    const std::uint16_t count = Get16(archive, at + kEndEntryCount);
    std::size_t header = Get32(archive, at + kEndDirectoryOffset);
    for (std::uint16_t i = 0; i < count; ++i) {
      // The bounds test must come before Get32, which checks nothing. One bad header voids the
      // whole result, so callers never get a partial list. Below 4 GiB, an archive with a zip64
      // end record also ends here, as its classic offset reads 0xFFFFFFFF.
      if (header + kCentralName > archive.size() || Get32(archive, header) != kCentralSignature) {
        return std::nullopt;
      }
      layout.headers.push_back(header);
      header += kCentralName + Get16(archive, header + kCentralNameLength) +
                Get16(archive, header + 30) + Get16(archive, header + 32);
    }
    return layout;
  }
  return std::nullopt;
}

}  // namespace torture
