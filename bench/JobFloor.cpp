// The physical floor of `set` on one document, as one whole process on one thread: what any
// program that rewrites some parts of a package and saves it durably cannot skip.
//
//   bench_floor SRC DST ENTRY...
//
// Copies SRC into the new file DST the way cp does (copy_file_range, falling back to read
// and write), reads and inflates each named entry of SRC, deflates it again at level 1 (the
// bytes are thrown away: the new package is as long as the old one to within a few percent),
// then fsyncs DST and its folder. It parses only the zip directory, with no checks beyond
// what it needs to find the entries: the documents are the benchmark's own.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

struct Entry {
  std::uint64_t local_offset = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
};

std::uint32_t U32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

std::uint16_t U16(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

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

bool Directory(int fd, std::uint64_t file_size, std::unordered_map<std::string, Entry>& entries) {
  const std::size_t tail = static_cast<std::size_t>(std::min<std::uint64_t>(file_size, 65557));
  std::string end;
  if (!ReadAt(fd, end, file_size - tail, tail)) return false;
  const std::size_t at = end.rfind(std::string_view("PK\x05\x06", 4));
  if (at == std::string::npos || at + 22 > end.size()) return false;
  const std::uint32_t directory_size = U32(end, at + 12);
  const std::uint32_t directory_offset = U32(end, at + 16);
  std::string directory;
  if (!ReadAt(fd, directory, directory_offset, directory_size)) return false;
  for (std::size_t p = 0; p + 46 <= directory.size();) {
    const std::uint16_t name_size = U16(directory, p + 28);
    const std::uint16_t extra_size = U16(directory, p + 30);
    const std::uint16_t comment_size = U16(directory, p + 32);
    Entry entry{U32(directory, p + 42), U32(directory, p + 20), U32(directory, p + 24),
                U32(directory, p + 16)};
    entries[directory.substr(p + 46, name_size)] = entry;
    p += 46 + name_size + extra_size + comment_size;
  }
  return true;
}

bool Inflate(const std::string& compressed, std::string& out, const Entry& entry) {
  out.resize(static_cast<std::size_t>(entry.size));
  z_stream stream{};
  if (inflateInit2(&stream, -15) != Z_OK) return false;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  stream.avail_in = static_cast<uInt>(compressed.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int status = inflate(&stream, Z_FINISH);
  inflateEnd(&stream);
  // A zip entry carries the CRC of its bytes: checking it is part of reading one.
  const auto crc =
      crc32(0L, reinterpret_cast<const Bytef*>(out.data()), static_cast<uInt>(out.size()));
  return status == Z_STREAM_END && crc == entry.crc;
}

std::size_t Deflate(const std::string& text) {
  z_stream stream{};
  if (deflateInit2(&stream, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return 0;
  std::string out(deflateBound(&stream, static_cast<uLong>(text.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  const std::size_t written = stream.total_out;
  deflateEnd(&stream);
  return written;
}

bool CopyWhole(int from, int to, std::uint64_t size) {
  std::uint64_t left = size;
  while (left > 0) {
    const ssize_t copied = copy_file_range(from, nullptr, to, nullptr, left, 0);
    if (copied > 0) {
      left -= static_cast<std::uint64_t>(copied);
      continue;
    }
    if (copied < 0 && errno != EXDEV && errno != ENOSYS && errno != EINVAL) return false;
    break;
  }
  std::string buffer(1 << 20, '\0');
  while (left > 0) {
    const ssize_t got = read(from, buffer.data(), buffer.size());
    if (got <= 0) return false;
    if (write(to, buffer.data(), static_cast<std::size_t>(got)) != got) return false;
    left -= static_cast<std::uint64_t>(got);
  }
  return true;
}

int Fail(const char* what) {
  std::fprintf(stderr, "bench_floor: %s: %s\n", what, std::strerror(errno));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_floor SRC DST ENTRY...\n");
    return 2;
  }
  const int from = open(argv[1], O_RDONLY | O_CLOEXEC);
  if (from < 0) return Fail(argv[1]);
  struct stat info {};
  if (fstat(from, &info) != 0) return Fail(argv[1]);
  const int to = open(argv[2], O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (to < 0) return Fail(argv[2]);
  if (!CopyWhole(from, to, static_cast<std::uint64_t>(info.st_size))) return Fail("copy");

  std::unordered_map<std::string, Entry> entries;
  if (!Directory(from, static_cast<std::uint64_t>(info.st_size), entries)) return Fail("directory");
  std::size_t deflated = 0;
  for (int i = 3; i < argc; ++i) {
    const auto found = entries.find(argv[i]);
    if (found == entries.end()) {
      std::fprintf(stderr, "bench_floor: no entry %s\n", argv[i]);
      return 1;
    }
    std::string header;
    if (!ReadAt(from, header, found->second.local_offset, 30)) return Fail("local header");
    const std::uint64_t data = found->second.local_offset + 30 + U16(header, 26) + U16(header, 28);
    std::string compressed;
    std::string text;
    if (!ReadAt(from, compressed, data, static_cast<std::size_t>(found->second.compressed_size)) ||
        !Inflate(compressed, text, found->second)) {
      std::fprintf(stderr, "bench_floor: cannot inflate %s\n", argv[i]);
      return 1;
    }
    deflated += Deflate(text);
  }
  if (fsync(to) != 0) return Fail("fsync");
  close(to);
  std::string folder(argv[2]);
  const std::size_t slash = folder.rfind('/');
  folder = slash == std::string::npos ? "." : folder.substr(0, slash == 0 ? 1 : slash);
  const int directory = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0 || fsync(directory) != 0) return Fail("fsync of the folder");
  close(directory);
  close(from);
  return deflated > 0 || argc == 3 ? 0 : 1;
}
