// The floor of `batch` over many documents, each saved in place: what a program that rewrites
// some parts of every document and replaces each durably cannot skip.
//
//   bench_batch_floor JOBS LIST ENTRY...
//
// LIST names one document a line. JOBS threads take the documents in turn; for each: its zip
// directory read, a file without a name opened in its folder (O_TMPFILE), the package written there
// (unchanged entries by copy_file_range, each named ENTRY inflated and deflated again at level 1 on
// the same thread), fsync, the file linked under a name beside the document and renamed over it.
// Every folder is synced once at the end. A document that fails is left as it was and named on
// stderr; the exit code is then 1.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "FloorPackage.h"

namespace {

std::string Errno(const std::string& what) { return what + ": " + std::strerror(errno); }

bool SaveOne(const std::string& path, const std::set<std::string>& rewritten, std::size_t index,
             std::string& error) {
  const int from = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (from < 0) {
    error = Errno("open");
    return false;
  }
  struct stat info {};
  FloorDirectory directory;
  if (fstat(from, &info) != 0 ||
      !ReadFloorDirectory(from, static_cast<std::uint64_t>(info.st_size), directory, error)) {
    if (error.empty()) error = Errno("fstat");
    close(from);
    return false;
  }
  const int to = open(FolderOf(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (to < 0) {
    error = Errno("O_TMPFILE");
    close(from);
    return false;
  }
  WorkPool inline_pool(0);
  bool saved = RewriteFloorPackage(from, directory, rewritten, to, inline_pool, error);
  if (saved && (fchmod(to, info.st_mode & 07777) != 0 || fsync(to) != 0)) {
    error = Errno("fsync");
    saved = false;
  }
  const std::size_t slash = path.rfind('/');
  const std::string temp = FolderOf(path) + "/." +
                           (slash == std::string::npos ? path : path.substr(slash + 1)) +
                           ".floor-" + std::to_string(getpid()) + "-" + std::to_string(index);
  const std::string self = "/proc/self/fd/" + std::to_string(to);
  if (saved && linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) != 0) {
    error = Errno("linkat");
    saved = false;
  } else if (saved && rename(temp.c_str(), path.c_str()) != 0) {
    error = Errno("rename");
    unlink(temp.c_str());
    saved = false;
  }
  close(to);
  close(from);
  return saved;
}

}  // namespace

int main(int argc, char** argv) {
  char* end = nullptr;
  const long jobs = argc > 2 ? std::strtol(argv[1], &end, 10) : 0;
  if (argc < 3 || *end != '\0' || jobs < 1 || jobs > 256) {
    std::fprintf(stderr, "usage: bench_batch_floor JOBS LIST ENTRY...\n");
    return 2;
  }
  const int first = 2;
  std::vector<std::string> documents;
  std::ifstream list(argv[first]);
  for (std::string line; std::getline(list, line);) {
    if (!line.empty()) documents.push_back(line);
  }
  if (!list.eof()) {
    std::fprintf(stderr, "bench_batch_floor: cannot read %s\n", argv[first]);
    return 1;
  }
  const std::set<std::string> rewritten(argv + first + 1, argv + argc);

  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex output;
  std::vector<std::thread> workers;
  for (long j = 0; j < jobs; ++j) {
    workers.emplace_back([&] {
      for (std::size_t i = next++; i < documents.size(); i = next++) {
        std::string error;
        if (SaveOne(documents[i], rewritten, i, error)) continue;
        failed = true;
        std::lock_guard lock(output);
        std::fprintf(stderr, "bench_batch_floor: %s: %s\n", documents[i].c_str(), error.c_str());
      }
    });
  }
  for (auto& worker : workers) worker.join();

  std::set<std::string> folders;
  for (const auto& path : documents) folders.insert(FolderOf(path));
  for (const auto& name : folders) {
    const int folder = open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0 || fsync(folder) != 0) {
      std::fprintf(stderr, "bench_batch_floor: fsync of %s: %s\n", name.c_str(),
                   std::strerror(errno));
      failed = true;
    }
    if (folder >= 0) close(folder);
  }
  return failed ? 1 : 0;
}
