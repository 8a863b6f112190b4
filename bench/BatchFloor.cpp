// The physical floor of `batch`: what any program that rewrites some parts of many packages
// and saves each one durably cannot skip, on JOBS threads of one process.
//
//   bench_batch_floor JOBS LIST ENTRY...
//
// LIST names one document a line. For each, on the next free thread: opens a file without a
// name in the document's folder (O_TMPFILE), copies the document into it the way cp does
// (copy_file_range, falling back to read and write), reads and inflates each named entry,
// deflates it again at level 1 (the bytes are thrown away: the new package is as long as the
// old one to within a few percent), fsyncs the new file, gives it a name and renames it over
// the document. Once every document is written, each folder is synced once. It parses only
// the zip directory, with no checks beyond what it needs to find the entries: the documents
// are the benchmark's own.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <thread>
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

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

// Writes the new version of one document; false (with errno kept) on any failure.
bool Rewrite(const std::string& path, const std::vector<std::string>& names) {
  const int from = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (from < 0) return false;
  struct stat info {};
  const std::string folder = FolderOf(path);
  const int to =
      fstat(from, &info) == 0 ? open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644) : -1;
  bool ok = to >= 0 && CopyWhole(from, to, static_cast<std::uint64_t>(info.st_size));
  std::unordered_map<std::string, Entry> entries;
  ok = ok && Directory(from, static_cast<std::uint64_t>(info.st_size), entries);
  std::string header;
  std::string compressed;
  std::string text;
  for (std::size_t i = 0; ok && i < names.size(); ++i) {
    const auto found = entries.find(names[i]);
    if (found == entries.end()) {
      errno = ENOENT;
      ok = false;
      break;
    }
    ok = ReadAt(from, header, found->second.local_offset, 30);
    const std::uint64_t data =
        ok ? found->second.local_offset + 30 + U16(header, 26) + U16(header, 28) : 0;
    ok = ok &&
         ReadAt(from, compressed, data, static_cast<std::size_t>(found->second.compressed_size)) &&
         Inflate(compressed, text, found->second) && Deflate(text) > 0;
  }
  ok = ok && fsync(to) == 0;
  if (ok) {
    const std::string self = "/proc/self/fd/" + std::to_string(to);
    const std::string temp = folder + "/.floor-" + std::to_string(to) + "-" +
                             std::to_string(static_cast<unsigned long>(info.st_ino)) + ".tmp";
    ok = linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0 &&
         rename(temp.c_str(), path.c_str()) == 0;
  }
  if (to >= 0) close(to);
  close(from);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || std::atoi(argv[1]) < 1) {
    std::fprintf(stderr, "usage: bench_batch_floor JOBS LIST ENTRY...\n");
    return 2;
  }
  const int jobs = std::atoi(argv[1]);
  std::vector<std::string> paths;
  std::ifstream list(argv[2]);
  for (std::string line; std::getline(list, line);) {
    if (!line.empty()) paths.push_back(line);
  }
  if (paths.empty()) {
    std::fprintf(stderr, "bench_batch_floor: no documents in %s\n", argv[2]);
    return 2;
  }
  const std::vector<std::string> names(argv + 3, argv + argc);
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  auto work = [&] {
    for (std::size_t i = next++; i < paths.size(); i = next++) {
      if (!Rewrite(paths[i], names)) {
        std::fprintf(stderr, "bench_batch_floor: %s: %s\n", paths[i].c_str(), std::strerror(errno));
        failed = true;
      }
    }
  };
  std::vector<std::thread> threads;
  for (int i = 1; i < std::min<int>(jobs, static_cast<int>(paths.size())); ++i) {
    threads.emplace_back(work);
  }
  work();
  for (std::thread& thread : threads) thread.join();
  std::set<std::string> folders;
  for (const std::string& path : paths) folders.insert(FolderOf(path));
  for (const std::string& folder : folders) {
    const int directory = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0 || fsync(directory) != 0) {
      std::fprintf(stderr, "bench_batch_floor: fsync of %s: %s\n", folder.c_str(),
                   std::strerror(errno));
      failed = true;
    }
    if (directory >= 0) close(directory);
  }
  return failed ? 1 : 0;
}
