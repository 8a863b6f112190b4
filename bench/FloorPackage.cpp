/*
 * Turns one zip package into another in which the named entries are deflated afresh and the rest
 * are copied as they lie. ReadFloorDirectory must run first: the offsets it reads and the
 * stored_end it derives tell RewriteFloorPackage what to copy. One InflateEntry task per rewritten
 * entry posts DeflateBlock tasks, which share that entry's Rewrite, while the calling thread
 * copies. Once pool.Wait returns, the calling thread joins the blocks and their CRCs and appends
 * the entries and the directory. The source is read at explicit offsets, so the threads can share
 * its descriptor; the target is written by the calling thread alone, in order.
 */
#include "FloorPackage.h"

#include <sys/uio.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string_view>

namespace {

// Zip numbers are little-endian, so the loop goes from the highest byte down: 50 4b 03 04 gives
// 0x04034b50. The caller must make sure that four bytes exist at the offset.
std::uint32_t U32(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) {
    // Without the cast to unsigned char a byte of 0x80 or more could be sign-extended and spoil
    // the higher bits.
    value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  }
  return value;
}

std::uint16_t U16(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

void Put16(std::string& bytes, std::size_t at, std::uint32_t value) {
  bytes[at] = static_cast<char>(value & 0xff);
  bytes[at + 1] = static_cast<char>((value >> 8) & 0xff);
}

// Stores the low 32 bits and drops the rest without a word. Offsets and compressed sizes rely on
// the check of written at the end of RewriteFloorPackage.
void Put32(std::string& bytes, std::size_t at, std::uint64_t value) {
  for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

std::string Errno(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Succeeds only with the full length; reaching the end of the file earlier is a failure. pread
// leaves the file position alone, so pool tasks can read while the calling thread copies from the
// same descriptor.
bool ReadAt(int fd, std::string& out, std::uint64_t at, std::size_t length) {
  out.resize(length);
  std::size_t done = 0;
  while (done < length) {
    const ssize_t got = pread(fd, out.data() + done, length - done, static_cast<off_t>(at + done));
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

// A write may take only part of the bytes, so the view shrinks by what was taken until nothing is
// left.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = write(fd, bytes.data(), bytes.size());
    if (wrote <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return true;
}

// Writes the pieces in order with as few calls as writev allows.
bool WriteAll(int fd, std::vector<std::string_view> pieces) {
  std::size_t first = 0;
  while (first < pieces.size()) {
    std::vector<iovec> vectors;
    // Linux takes at most 1024 vectors in one writev, so an entry with more pieces than that goes
    // out in several calls.
    for (std::size_t i = first; i < pieces.size() && vectors.size() < 1024; ++i) {
      vectors.push_back({const_cast<char*>(pieces[i].data()), pieces[i].size()});
    }
    ssize_t wrote = writev(fd, vectors.data(), static_cast<int>(vectors.size()));
    if (wrote <= 0) return false;
    // Steps over the pieces written in full and trims the one cut in the middle. With pieces of
    // 30, 100 and 50 bytes and 120 written, the first is dropped, 90 remain to account for, and
    // the second keeps its last 10 bytes.
    while (first < pieces.size() && static_cast<std::size_t>(wrote) >= pieces[first].size()) {
      wrote -= static_cast<ssize_t>(pieces[first].size());
      ++first;
    }
    if (first < pieces.size()) pieces[first].remove_prefix(static_cast<std::size_t>(wrote));
  }
  return true;
}

// Copies [at, at + length) of from to the current end of to; the kernel moves the bytes
// (reflinks or page-cache copies) where it can, read and write where it cannot.
bool CopyRange(int from, int to, std::uint64_t at, std::uint64_t length) {
  auto offset = static_cast<off_t>(at);
  while (length > 0) {
    // The kernel advances offset itself, and the null target offset makes it write at the position
    // of to and move it. The fallback below can therefore go on exactly where this loop stops.
    const ssize_t copied = copy_file_range(from, &offset, to, nullptr, length, 0);
    if (copied > 0) {
      length -= static_cast<std::uint64_t>(copied);
      continue;
    }
    // These three errors mean that the kernel cannot copy between this pair of files, so read and
    // write take over; any other error ends the copy. A result of 0 also leads to the fallback,
    // where ReadAt fails if the source has really ended.
    if (copied < 0 && errno != EXDEV && errno != ENOSYS && errno != EINVAL) return false;
    break;
  }
  std::string buffer;
  while (length > 0) {
    const auto step = static_cast<std::size_t>(std::min<std::uint64_t>(length, 1 << 20));
    if (!ReadAt(from, buffer, static_cast<std::uint64_t>(offset), step) || !WriteAll(to, buffer)) {
      return false;
    }
    offset += static_cast<off_t>(step);
    length -= step;
  }
  return true;
}

// One kFloorBlock of a rewritten entry: its text, then its deflated bytes and CRC.
struct Block {
  std::string text;
  std::string deflated;
  // The length of text, kept because DeflateBlock releases the text and CombinedCrc still needs
  // the length.
  std::size_t size = 0;
  std::uint32_t crc = 0;
  bool last = false;
};

// A rewritten entry while the pool works on it. Blocks live in a deque: appending keeps the
// earlier ones where they are while their deflate tasks run.
struct Rewrite {
  const FloorEntry* entry = nullptr;
  std::mutex mutex;
  std::deque<Block> blocks;
  std::atomic<bool> failed{false};
  std::string error;  // set once, by the task that failed, before failed
};

// Deflate tasks of one entry can fail at the same time. Testing and setting failed under one lock
// lets the first message stand and drops the later ones.
void Fail(Rewrite& rewrite, std::string message) {
  std::lock_guard lock(rewrite.mutex);
  if (rewrite.failed) return;
  rewrite.error = rewrite.entry->name + ": " + std::move(message);
  rewrite.failed = true;
}

// Deflates one block on its own (raw deflate, level 1): a block that is not the last ends on a
// byte boundary with a sync flush, so that the blocks of an entry concatenate into one stream.
void DeflateBlock(Rewrite& rewrite, Block& block) {
  block.size = block.text.size();
  // The CRC covers the inflated text, not the deflated bytes, since that is what a zip records.
  block.crc = static_cast<std::uint32_t>(crc32(
      0L, reinterpret_cast<const Bytef*>(block.text.data()), static_cast<uInt>(block.text.size())));
  z_stream stream{};
  if (deflateInit2(&stream, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    Fail(rewrite, "deflateInit2 failed");
    return;
  }
  // deflateBound promises enough room for Z_FINISH only; a sync flush adds a few bytes of its own,
  // hence the extra 16.
  block.deflated.resize(deflateBound(&stream, static_cast<uLong>(block.text.size())) + 16);
  stream.next_in = reinterpret_cast<Bytef*>(block.text.data());
  stream.avail_in = static_cast<uInt>(block.text.size());
  stream.next_out = reinterpret_cast<Bytef*>(block.deflated.data());
  stream.avail_out = static_cast<uInt>(block.deflated.size());
  const int status = deflate(&stream, block.last ? Z_FINISH : Z_SYNC_FLUSH);
  block.deflated.resize(stream.total_out);
  deflateEnd(&stream);
  // A sync flush that filled the buffer may not have finished its output.
  if (status != (block.last ? Z_STREAM_END : Z_OK) || stream.avail_in != 0 ||
      stream.avail_out == 0) {
    Fail(rewrite, "deflate failed");
  }
  block.text = std::string();  // the text is not needed any more
}

// Reads and inflates the entry, handing each full block to the pool as soon as it is there.
void InflateEntry(int from, Rewrite& rewrite, WorkPool& pool) {
  const FloorEntry& entry = *rewrite.entry;
  std::string header;
  if (!ReadAt(from, header, entry.local_offset, 30) || U32(header, 0) != 0x04034b50) {
    Fail(rewrite, "no local header");
    return;
  }
  std::string compressed;
  // The name and extra lengths come from the local header because its extra field may differ from
  // the one in the directory. With a local offset of 1000, a name of 11 bytes and an extra field
  // of 28, the data starts at 1069.
  const std::uint64_t data = entry.local_offset + 30 + U16(header, 26) + U16(header, 28);
  // The compressed size comes from the directory: a local header may hold zeros there when a data
  // descriptor follows the data.
  if (!ReadAt(from, compressed, data, static_cast<std::size_t>(entry.compressed_size))) {
    Fail(rewrite, Errno("read"));
    return;
  }
  if (entry.method != 8 && entry.method != 0) {
    Fail(rewrite, "compression method " + std::to_string(entry.method));
    return;
  }
  z_stream stream{};
  if (entry.method == 8 && inflateInit2(&stream, -15) != Z_OK) {
    Fail(rewrite, "inflateInit2 failed");
    return;
  }
  stream.next_in = reinterpret_cast<Bytef*>(compressed.data());
  stream.avail_in = static_cast<uInt>(compressed.size());
  std::uint64_t left = entry.size;
  // An entry of 600000 bytes gives blocks of 262144, 262144 and 75712, the third marked last. An
  // empty entry still makes one pass and gets one empty last block, so its deflate stream is
  // properly ended. A failed deflate task stops the loop early.
  for (bool last = false; !last && !rewrite.failed;) {
    const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(left, kFloorBlock));
    left -= length;
    last = left == 0;
    Block* block = nullptr;
    {
      std::lock_guard lock(rewrite.mutex);
      block = &rewrite.blocks.emplace_back();
    }
    block->text.resize(length);
    block->last = last;
    if (entry.method == 0) {
      std::memcpy(block->text.data(), compressed.data() + (entry.size - left - length), length);
    } else {
      stream.next_out = reinterpret_cast<Bytef*>(block->text.data());
      stream.avail_out = static_cast<uInt>(length);
      const int status = inflate(&stream, last ? Z_FINISH : Z_SYNC_FLUSH);
      // Each call must fill its block exactly. A stream shorter than the directory says leaves
      // avail_out above zero, and a longer one does not reach Z_STREAM_END on the last block.
      if (stream.avail_out != 0 ||
          (last ? status != Z_STREAM_END : status != Z_OK && status != Z_STREAM_END)) {
        Fail(rewrite, "inflate failed");
        break;
      }
    }
    // From here on the block belongs to its deflate task, so text and last have to be set before
    // this call.
    pool.Post([&rewrite, block] { DeflateBlock(rewrite, *block); });
  }
  if (entry.method == 8) inflateEnd(&stream);
}

// The local header of a rewritten entry: the old one's fields, no data descriptor, the new
// sizes and CRC, no extra field.
std::string LocalHeader(const FloorEntry& entry, std::uint32_t crc, std::uint64_t compressed) {
  std::string header(30, '\0');
  Put32(header, 0, 0x04034b50);
  Put16(header, 4, U16(entry.central, 6));
  // Bit 3 announces a data descriptor after the data. The sizes and CRC now stand in the header,
  // so the bit has to go, here and in the central record alike.
  Put16(header, 6, U16(entry.central, 8) & ~0x0008u);
  Put16(header, 8, 8);
  Put16(header, 10, U16(entry.central, 12));
  Put16(header, 12, U16(entry.central, 14));
  Put32(header, 14, crc);
  Put32(header, 18, compressed);
  Put32(header, 22, entry.size);
  Put16(header, 26, static_cast<std::uint32_t>(entry.name.size()));
  return header + entry.name;
}

// Valid only after pool.Wait, when no task changes the blocks any more; the same holds for
// CombinedCrc.
std::uint64_t DeflatedSize(const Rewrite& rewrite) {
  std::uint64_t size = 0;
  for (const Block& block : rewrite.blocks) size += block.deflated.size();
  return size;
}

// Joins the block CRCs in order without going over the text again; crc32_combine needs the text
// length of each block, not its deflated length.
std::uint32_t CombinedCrc(const Rewrite& rewrite) {
  uLong crc = crc32(0L, Z_NULL, 0);
  for (const Block& block : rewrite.blocks) {
    crc = crc32_combine(crc, block.crc, static_cast<z_off_t>(block.size));
  }
  return static_cast<std::uint32_t>(crc);
}

}  // namespace

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // A slash at 0 is the root itself; cutting before it would leave an empty name.
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool ReadFloorDirectory(int fd, std::uint64_t file_size, FloorDirectory& directory,
                        std::string& error) {
  // The end record has 22 bytes and a comment of at most 65535, so it starts within the last 65557
  // bytes. A smaller file is read whole.
  const auto tail = static_cast<std::size_t>(std::min<std::uint64_t>(file_size, 65557));
  std::string end;
  if (!ReadAt(fd, end, file_size - tail, tail)) {
    error = Errno("read");
    return false;
  }
  const std::size_t at = end.rfind(std::string_view("PK\x05\x06", 4));
  if (at == std::string::npos || at + 22 > end.size()) {
    error = "no end of central directory";
    return false;
  }
  const std::uint32_t size = U32(end, at + 12);
  directory.directory_offset = U32(end, at + 16);
  directory.comment = end.substr(at + 22, U16(end, at + 20));
  // A field of 0xffffffff refers to a zip64 record. The sum is taken in 64 bits, since
  // directory_offset is that wide, and so cannot wrap.
  if (size == 0xffffffff || directory.directory_offset == 0xffffffff ||
      directory.directory_offset + size > file_size) {
    error = "zip64 or a directory past the end";
    return false;
  }
  std::string records;
  if (!ReadAt(fd, records, directory.directory_offset, size)) {
    error = Errno("read");
    return false;
  }
  for (std::size_t p = 0; p + 46 <= records.size();) {
    if (U32(records, p) != 0x02014b50) break;
    const std::size_t length =
        46u + U16(records, p + 28) + U16(records, p + 30) + U16(records, p + 32);
    if (p + length > records.size()) {
      error = "a directory record past the end";
      return false;
    }
    FloorEntry entry;
    entry.central = records.substr(p, length);
    entry.name = records.substr(p + 46, U16(records, p + 28));
    entry.method = U16(records, p + 10);
    entry.crc = U32(records, p + 16);
    entry.compressed_size = U32(records, p + 20);
    entry.size = U32(records, p + 24);
    entry.local_offset = U32(records, p + 42);
    // Each entry has to start before the directory, or the stored_end derived below could lie
    // before its start.
    if (entry.compressed_size == 0xffffffff || entry.size == 0xffffffff ||
        entry.local_offset == 0xffffffff || entry.local_offset >= directory.directory_offset) {
      error = entry.name + ": zip64 or past the directory";
      return false;
    }
    directory.entries.push_back(std::move(entry));
    p += length;
  }
  // Each entry's bytes run until the next local header: data descriptors travel with them.
  std::vector<FloorEntry*> by_offset;
  // The pointers are taken once entries has stopped growing, so they stay valid. Sorting them
  // leaves entries itself in directory order.
  for (auto& entry : directory.entries) by_offset.push_back(&entry);
  std::sort(by_offset.begin(), by_offset.end(), [](const FloorEntry* a, const FloorEntry* b) {
    return a->local_offset < b->local_offset;
  });
  for (std::size_t i = 0; i < by_offset.size(); ++i) {
    // With entries at 0, 500 and 900 and the directory at 1200, the ends are 500, 900 and 1200.
    by_offset[i]->stored_end =
        i + 1 < by_offset.size() ? by_offset[i + 1]->local_offset : directory.directory_offset;
  }
  return true;
}

bool RewriteFloorPackage(int from, const FloorDirectory& directory,
                         const std::set<std::string>& rewritten, int to, WorkPool& pool,
                         std::string& error) {
  // Tasks keep references to these objects, and a mutex cannot move, so each Rewrite has its own
  // allocation.
  std::vector<std::unique_ptr<Rewrite>> rewrites;
  for (const auto& name : rewritten) {
    const auto found = std::find_if(directory.entries.begin(), directory.entries.end(),
                                    [&](const FloorEntry& entry) { return entry.name == name; });
    if (found == directory.entries.end()) {
      error = "no entry " + name;
      return false;
    }
    rewrites.push_back(std::make_unique<Rewrite>());
    rewrites.back()->entry = &*found;
  }
  // Posting starts only when all names are found: the return above must not leave tasks running on
  // destroyed rewrites.
  for (auto& pending : rewrites) {
    pool.Post([from, &rewrite = *pending, &pool] { InflateEntry(from, rewrite, pool); });
  }

  // The unchanged entries in the order they lie, runs of neighbours in one call each.
  std::vector<const FloorEntry*> kept;
  for (const auto& entry : directory.entries) {
    if (rewritten.count(entry.name) == 0) kept.push_back(&entry);
  }
  std::sort(kept.begin(), kept.end(), [](const FloorEntry* a, const FloorEntry* b) {
    return a->local_offset < b->local_offset;
  });
  std::vector<std::uint64_t> new_offsets(directory.entries.size());
  std::uint64_t written = 0;
  bool copied = true;
  for (std::size_t i = 0; i < kept.size() && copied;) {
    std::size_t j = i;
    while (j + 1 < kept.size() && kept[j]->stored_end == kept[j + 1]->local_offset) ++j;
    const std::uint64_t start = kept[i]->local_offset;
    for (std::size_t k = i; k <= j; ++k) {
      new_offsets[static_cast<std::size_t>(kept[k] - directory.entries.data())] =
          written + kept[k]->local_offset - start;
    }
    copied = CopyRange(from, to, start, kept[j]->stored_end - start);
    written += kept[j]->stored_end - start;
    i = j + 1;
  }
  // Must come before any return below, since the tasks use rewrites. It also lets the code after
  // it read the blocks without locking.
  pool.Wait();
  if (!copied) {
    error = Errno("copy");
    return false;
  }

  std::vector<std::string> central;
  for (const auto& entry : directory.entries) central.push_back(entry.central);
  for (auto& rewrite : rewrites) {
    if (rewrite->failed) {
      error = rewrite->error;
      return false;
    }
    const FloorEntry& entry = *rewrite->entry;
    const std::uint32_t crc = CombinedCrc(*rewrite);
    // Compares the inflated text with the CRC in the directory before any of this entry is
    // written.
    if (crc != entry.crc) {
      error = entry.name + ": CRC mismatch";
      return false;
    }
    const std::uint64_t compressed = DeflatedSize(*rewrite);
    const auto index = static_cast<std::size_t>(rewrite->entry - directory.entries.data());
    new_offsets[index] = written;
    const std::string header = LocalHeader(entry, crc, compressed);
    std::vector<std::string_view> pieces{header};
    for (const Block& block : rewrite->blocks) pieces.emplace_back(block.deflated);
    if (!WriteAll(to, std::move(pieces))) {
      error = Errno("write");
      return false;
    }
    written += header.size() + compressed;
    std::string& record = central[index];
    // The uncompressed size stays as it was because the text is the same. The method becomes 8
    // even for an entry that was stored.
    Put16(record, 8, U16(record, 8) & ~0x0008u);
    Put16(record, 10, 8);
    Put32(record, 16, crc);
    Put32(record, 20, compressed);
  }

  std::string tail;
  for (std::size_t i = 0; i < central.size(); ++i) {
    // Every record gets a new offset, copied entries included, since these move up when a
    // rewritten entry before them is left out.
    Put32(central[i], 42, new_offsets[i]);
    tail += central[i];
  }
  std::string end(22, '\0');
  Put32(end, 0, 0x06054b50);
  Put16(end, 8, static_cast<std::uint32_t>(central.size()));
  Put16(end, 10, static_cast<std::uint32_t>(central.size()));
  Put32(end, 12, tail.size());
  // The directory starts right after the last entry, which is where written stands now.
  Put32(end, 16, written);
  Put16(end, 20, static_cast<std::uint32_t>(directory.comment.size()));
  tail += end + directory.comment;
  // Every offset and compressed size stored above is at most written, so this one test covers them
  // all; 0xffffffff itself is excluded as the zip64 marker.
  if (written > 0xfffffffeu || !WriteAll(to, tail)) {
    error = written > 0xfffffffeu ? "the package needs zip64" : Errno("write");
    return false;
  }
  return true;
}
