/*
 * Tells what kind of document an OLE compound file holds by reading a few parts of it through an
 * open descriptor. Sniff checks size and signature, has CompoundReader follow the directory's
 * sector chain, and decides by the stream names found; ScanForNames steps in when the directory
 * yields no entries, and IsTemplate looks at the start of the WordDocument stream. All reads go
 * through one Reader, which remembers the first error, so that SniffCompoundFile can let it
 * override whatever kind was reached.
 */
#include "io/CompoundFile.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace engine {
namespace {

constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
// Also ends the walk when a damaged chain loops back on itself. It allows 256 entry slots with
// 512-byte sectors and 2048 with 4096-byte ones.
constexpr std::uint32_t kMaxDirectorySectors = 64;  // thousands of entries; plenty
constexpr std::size_t kHeaderSize = 512;
constexpr std::size_t kEntrySize = 128;

std::uint16_t U16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t U32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

class Reader {
 public:
  Reader(FileSystem& fs, int fd, std::uint64_t size) : fs_(fs), fd_(fd), size_(size) {}

  // False when the bytes are not there (outside the file), or could not be read.
  bool ReadAt(std::uint64_t offset, unsigned char* out, std::size_t length) {
    // Testing offset first keeps the subtraction from wrapping. Such a refusal leaves error() at
    // 0, so a damaged offset is not taken for an I/O error.
    if (offset > size_ || length > size_ - offset) return false;
    std::size_t done = 0;
    while (done < length) {
      // A read may return fewer bytes than asked for, hence the loop; zero bytes mean the file
      // ended early, which fails without setting an error.
      SysResult<std::size_t> got = fs_.ReadAt(fd_, out + done, length - done, offset + done);
      if (!got && error_ == 0) error_ = got.error();
      if (!got || *got == 0) return false;
      done += *got;
    }
    return true;
  }

  // The errno of the first read that failed, or 0.
  int error() const { return error_; }

 private:
  FileSystem& fs_;
  int fd_;
  std::uint64_t size_;
  int error_ = 0;
};

struct DirectoryEntry {
  std::u16string name;
  std::uint8_t type = 0;
  std::uint32_t start = 0;
  std::uint64_t size = 0;
};

class CompoundReader {
 public:
  // Copies what it needs out of header, which must hold 512 bytes but need not outlive the call;
  // reader must outlive this object.
  CompoundReader(Reader& reader, const unsigned char* header) : reader_(reader) {
    const std::uint16_t shift = U16(header + 0x1E);
    sector_size_ = shift == 12 ? 4096u : 512u;
    for (std::size_t i = 0; i < 109; ++i) difat_.push_back(U32(header + 0x4C + 4 * i));
    first_directory_ = U32(header + 0x30);
  }

  // The FAT entry of sector, from the FAT sectors the header lists.
  bool Next(std::uint32_t sector, std::uint32_t& next) {
    const std::uint32_t per_sector = sector_size_ / 4;
    const std::uint32_t fat_index = sector / per_sector;
    // Only the 109 FAT sectors listed in the header are used, so a sector beyond their reach ends
    // the chain.
    if (fat_index >= difat_.size()) return false;
    unsigned char bytes[4];
    // With 512-byte sectors a FAT sector has 128 entries: sector 300 is entry 44 of the third one,
    // at byte 176.
    if (!reader_.ReadAt(Offset(difat_[fat_index]) + 4ull * (sector % per_sector), bytes, 4)) {
      return false;
    }
    next = U32(bytes);
    return true;
  }

  std::uint64_t Offset(std::uint32_t sector) const {
    // Sector 0 comes after the header, which takes up one sector's space. Widening before the
    // addition keeps 0xFFFFFFFF from wrapping to 0; it gives an offset far out, which ReadAt
    // refuses unless the file is that large.
    return (static_cast<std::uint64_t>(sector) + 1) * sector_size_;
  }

  std::vector<DirectoryEntry> Directory() {
    std::vector<DirectoryEntry> entries;
    std::vector<unsigned char> sector(sector_size_);
    std::uint32_t current = first_directory_;
    for (std::uint32_t count = 0; current != kEndOfChain && count < kMaxDirectorySectors; ++count) {
      if (!reader_.ReadAt(Offset(current), sector.data(), sector.size())) break;
      for (std::size_t at = 0; at + kEntrySize <= sector.size(); at += kEntrySize) {
        const unsigned char* raw = sector.data() + at;
        DirectoryEntry entry;
        const std::uint16_t name_bytes = U16(raw + 0x40);
        // name_bytes includes the closing zero, and the limit of 62 keeps a wrong length from
        // reading past the name's 64 bytes: "WordDocument" has 26, and the loop stops at the zero
        // at byte 24.
        for (std::size_t i = 0; i + 2 <= name_bytes && i < 62; i += 2) {
          const char16_t c = U16(raw + i);
          if (c == 0) break;
          entry.name.push_back(c);
        }
        entry.type = raw[0x42];
        entry.start = U32(raw + 0x74);
        entry.size = U32(raw + 0x78);
        if (entry.type != 0) entries.push_back(std::move(entry));
      }
      // Passing current twice works because the sector is taken by value. A broken chain keeps the
      // entries read so far.
      if (!Next(current, current)) break;
    }
    return entries;
  }

  std::uint32_t sector_size() const { return sector_size_; }

 private:
  Reader& reader_;
  std::uint32_t sector_size_ = 512;
  std::vector<std::uint32_t> difat_;
  std::uint32_t first_directory_ = kEndOfChain;
};

bool IsTemplate(Reader& reader, CompoundReader& compound, const DirectoryEntry& word_document) {
  // The File Information Block opens the WordDocument stream; bit 0 of its flags word says
  // "template". A stream that small would sit in the mini stream: not a real document.
  if (word_document.size < 4096) return false;
  unsigned char fib[12];
  // The stream's first 12 bytes lie within its first sector, so no chain has to be followed.
  if (!reader.ReadAt(compound.Offset(word_document.start), fib, sizeof fib)) return false;
  if (U16(fib) != 0xA5EC) return false;
  return (U16(fib + 0x0A) & 0x0001) != 0;
}

// A directory that cannot be walked: look for the stream names in the first sectors, where
// every real directory starts.
CompoundKind ScanForNames(Reader& reader, std::uint64_t size) {
  std::vector<unsigned char> start(static_cast<std::size_t>(std::min<std::uint64_t>(size, 65536)));
  if (!reader.ReadAt(0, start.data(), start.size())) return CompoundKind::kOther;
  const auto contains = [&](std::u16string_view name) {
    std::string pattern;
    // Names are stored as UTF-16 with the low byte first, so the pattern is built that way: "W"
    // becomes 57 00.
    for (char16_t c : name) {
      pattern.push_back(static_cast<char>(c & 0xFF));
      pattern.push_back(static_cast<char>(c >> 8));
    }
    return std::string_view(reinterpret_cast<const char*>(start.data()), start.size())
               .find(pattern) != std::string_view::npos;
  };
  if (contains(u"EncryptionInfo") || contains(u"EncryptedPackage")) {
    return CompoundKind::kEncryptedPackage;
  }
  return contains(u"WordDocument") ? CompoundKind::kWordDocument : CompoundKind::kOther;
}

}  // namespace

namespace {

CompoundKind Sniff(Reader& reader, std::uint64_t size) {
  if (size < kHeaderSize) return CompoundKind::kNotCompound;
  unsigned char header[kHeaderSize];
  if (!reader.ReadAt(0, header, sizeof header)) return CompoundKind::kOther;
  if (std::memcmp(header, kCompoundSignature, sizeof kCompoundSignature) != 0) {
    return CompoundKind::kNotCompound;
  }
  CompoundReader compound(reader, header);
  const std::vector<DirectoryEntry> entries = compound.Directory();
  if (entries.empty()) return ScanForNames(reader, size);
  const DirectoryEntry* word_document = nullptr;
  for (const DirectoryEntry& entry : entries) {
    // An encryption stream settles the answer at once, whereas WordDocument is only remembered,
    // since an encryption entry may still follow it.
    if (entry.name == u"EncryptionInfo" || entry.name == u"EncryptedPackage") {
      return CompoundKind::kEncryptedPackage;
    }
    if (entry.name == u"WordDocument") word_document = &entry;
  }
  if (word_document == nullptr) return CompoundKind::kOther;
  return IsTemplate(reader, compound, *word_document) ? CompoundKind::kWordTemplate
                                                      : CompoundKind::kWordDocument;
}

}  // namespace

SysResult<CompoundKind> SniffCompoundFile(FileSystem& fs, int fd, std::uint64_t size) {
  Reader reader(fs, fd, size);
  const CompoundKind kind = Sniff(reader, size);
  // What was read up to a failure proves nothing: the error is the answer.
  if (reader.error() != 0) return tl::unexpected<int>(reader.error());
  return kind;
}

}  // namespace engine
