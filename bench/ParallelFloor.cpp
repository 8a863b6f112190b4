// The floor of `set` on one document saved in place, on several threads: what a program that
// rewrites some parts of a package and replaces it durably cannot skip, done as fast as this
// code knows how.
//
//   bench_floor_parallel [--threads N] DOC ENTRY...
//
// Reads the zip directory of DOC and writes a new package beside it: the unchanged entries
// copied with copy_file_range on the main thread while N - 1 others (N is 8 unless told)
// inflate each named ENTRY and deflate it again at level 1 in blocks of 256 KiB; the
// rewritten entries after them, then a new central directory. Then fsync, rename over DOC,
// fsync of the folder, and the close of the old file (which frees its blocks). DOC keeps its
// contents entry for entry and its permission bits. On a failure DOC is left as it was and the
// new file removed. The one-thread floor, bench_floor, writes a copy instead.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "FloorPackage.h"

namespace {

int Fail(const std::string& what) {
  std::fprintf(stderr, "bench_floor_parallel: %s\n", what.c_str());
  return 1;
}

std::string Errno(const std::string& what) { return what + ": " + std::strerror(errno); }

// A new file beside path, named after it and this process, readable by its owner only until
// the caller copies the old file's bits onto it.
int CreateBeside(const std::string& path, std::string& name) {
  const std::string folder = FolderOf(path);
  const std::size_t slash = path.rfind('/');
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  for (int attempt = 0; attempt < 100; ++attempt) {
    name =
        folder + "/." + base + ".floor-" + std::to_string(getpid()) + "-" + std::to_string(attempt);
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  long threads = 8;
  if (argc > 2 && std::strcmp(argv[1], "--threads") == 0) {
    threads = std::strtol(argv[2], nullptr, 10);
    first = 3;
  }
  if (argc - first < 1 || threads < 1 || threads > 256) {
    std::fprintf(stderr, "usage: bench_floor_parallel [--threads N] DOC ENTRY...\n");
    return 2;
  }
  const std::string path = argv[first];
  const std::set<std::string> rewritten(argv + first + 1, argv + argc);

  const int from = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (from < 0) return Fail(Errno(path));
  struct stat info {};
  if (fstat(from, &info) != 0) return Fail(Errno(path));
  FloorDirectory directory;
  std::string error;
  if (!ReadFloorDirectory(from, static_cast<std::uint64_t>(info.st_size), directory, error)) {
    return Fail(path + ": " + error);
  }
  std::string temp;
  const int to = CreateBeside(path, temp);
  if (to < 0) return Fail(Errno("a new file beside " + path));
  WorkPool pool(static_cast<std::size_t>(threads - 1));
  bool saved = RewriteFloorPackage(from, directory, rewritten, to, pool, error);
  if (saved && (fchmod(to, info.st_mode & 07777) != 0 || fsync(to) != 0)) {
    error = Errno("fsync");
    saved = false;
  }
  if (close(to) != 0 && saved) {
    error = Errno("close");
    saved = false;
  }
  if (saved && rename(temp.c_str(), path.c_str()) != 0) {
    error = Errno("rename");
    saved = false;
  }
  if (!saved) {
    unlink(temp.c_str());
    return Fail(path + ": " + error);
  }
  const int folder = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0 || fsync(folder) != 0) return Fail(Errno("fsync of the folder"));
  close(folder);
  close(from);
  // The pool's threads are idle: the process ends with them, as nothing a save needs waits
  // for them to be joined.
  std::exit(0);
}
