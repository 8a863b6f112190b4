/*
 * Does the file, zip and process work behind the torture tests. File failures throw, while a bad
 * archive comes back as an error text from ReadRawEntries. Programs start by fork and ExecOrDie in
 * two ways: RunProcess collects both output streams up to a time limit and returns when the
 * program is finished, whereas ChildProcess leaves it running until the caller signals it, waits
 * for it or destroys the object. ErrorNumberOf and Lines then pick apart the printed text.
 */
#include "TortureSupport.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

namespace torture {
namespace {

// Runs only in the forked child. It leaves through _exit, so the parent's exit handlers and copied
// stdio buffers are not run or flushed a second time. Exit code 126 means the folder could not be
// entered, 127 that the program could not be executed. execv does not search PATH, and a relative
// argv[0] is resolved after the chdir, so from cwd.
[[noreturn]] void ExecOrDie(const std::vector<std::string>& argv,
                            const std::filesystem::path& cwd) {
  if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  // execv finds the end of the arguments by this null pointer.
  args.push_back(nullptr);
  ::execv(args[0], args.data());
  ::_exit(127);
}

}  // namespace

ScratchFolder::ScratchFolder(std::string_view purpose, const std::filesystem::path& base)
    : test_support::ScratchFolder(
          purpose,
          base.empty() ? std::filesystem::path(TITLEPAGE_BINARY_DIR) / "torture-scratch" : base) {}

std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  // Inserting an empty file's buffer sets the fail bit on bytes, not on in; str() still gives "",
  // so an empty file is no error.
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::vector<std::string> TreeListing(const std::filesystem::path& root) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    names.push_back(std::filesystem::relative(entry.path(), root).string());
  }
  // Directory iteration has no fixed order; sorting lets two listings be compared directly.
  std::sort(names.begin(), names.end());
  return names;
}

tl::expected<std::vector<RawEntry>, std::string> ReadRawEntries(const std::filesystem::path& path) {
  int error = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (zip == nullptr)
    return tl::unexpected("libzip cannot open it (error " + std::to_string(error) + ")");
  std::vector<RawEntry> entries;
  std::string problem;
  const zip_int64_t count = zip_get_num_entries(zip, 0);
  for (zip_int64_t i = 0; i < count && problem.empty(); ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t stat;
    if (zip_stat_index(zip, index, 0, &stat) != 0) {
      problem = "entry " + std::to_string(i) + " has no directory record";
      break;
    }
    RawEntry entry{stat.name, stat.comp_method, stat.crc, stat.size, {}};
    // The stored bytes, and a full read that makes libzip check the CRC.
    for (const zip_flags_t flags : {zip_flags_t{ZIP_FL_COMPRESSED}, zip_flags_t{0}}) {
      zip_file_t* file = zip_fopen_index(zip, index, flags);
      if (file == nullptr) {
        problem = "entry " + entry.name + " does not open";
        break;
      }
      // Sized from the directory record: comp_size for the raw pass, the unpacked size for the
      // second. A short read or libzip's -1 then differs from the expected count.
      std::string data(flags == 0 ? stat.size : stat.comp_size, '\0');
      const zip_int64_t got = zip_fread(file, data.data(), data.size());
      zip_fclose(file);
      if (got != static_cast<zip_int64_t>(data.size())) {
        problem = "entry " + entry.name + " does not read whole";
        break;
      }
      if (flags != 0) entry.compressed = std::move(data);
    }
    // An entry that failed above is still added here, but problem ends the loop and the list is
    // dropped below.
    entries.push_back(std::move(entry));
  }
  zip_discard(zip);
  if (!problem.empty()) return tl::unexpected(problem);
  return entries;
}

ProcessResult RunProcess(const std::vector<std::string>& argv, std::chrono::milliseconds limit,
                         const std::filesystem::path& cwd) {
  ProcessResult result;
  int out_pipe[2];
  int err_pipe[2];
  // Close-on-exec keeps the original descriptors out of the program; the dup2 copies on its stdout
  // and stderr do not inherit the flag and stay open.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::dup2(out_pipe[1], STDOUT_FILENO);
    ::dup2(err_pipe[1], STDERR_FILENO);
    const int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0) ::dup2(null, STDIN_FILENO);
    ExecOrDie(argv, cwd);
  }
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_pipes = 2;
  // Both pipes are drained in one loop, so a program that fills one while the other is silent does
  // not block. The parent's write ends had to be closed first, or end of file would never arrive.
  while (open_pipes > 0) {
    const auto left = limit - std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now() - start);
    if (left.count() <= 0) {
      result.timed_out = true;
      ::kill(pid, SIGKILL);
      break;
    }
    const int ready = ::poll(fds, 2, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (ready < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      char buffer[65536];
      const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else {
        ::close(fds[i].fd);
        // poll skips negative descriptors, so a finished stream drops out while the other goes on.
        // A hang-up alone does not end it: buffered data is read first, until read returns 0.
        fds[i].fd = -1;
        --open_pipes;
      }
    }
  }
  for (pollfd& fd : fds) {
    if (fd.fd >= 0) ::close(fd.fd);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::filesystem::path& cwd) {
  // A failed fork leaves pid_ at -1, which turns Signal into a no-op and makes Ended true. A
  // failed exec is seen only later, as exit code 127 in the wait status.
  const pid_t pid = ::fork();
  if (pid < 0) return;
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, STDIN_FILENO);
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDERR_FILENO);
    }
    ExecOrDie(argv, cwd);
  }
  pid_ = pid;
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGKILL);
    (void)Wait();
  }
}

void ChildProcess::Signal(int signal) {
  // Once reaped, the pid may belong to another process, hence the check of reaped_ before each
  // kill.
  if (pid_ > 0 && !reaped_) ::kill(pid_, signal);
}

int ChildProcess::Wait() {
  if (pid_ <= 0 || reaped_) return status_;
  while (::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
  return status_;
}

bool ChildProcess::Ended() {
  if (pid_ <= 0 || reaped_) return true;
  // WNOHANG gives 0 while the program runs. When it has ended, its status is kept in status_, and
  // a later Wait returns that without waiting again.
  if (::waitpid(pid_, &status_, WNOHANG) == pid_) reaped_ = true;
  return reaped_;
}

std::optional<int> ErrorNumberOf(const std::string& line) {
  static const std::regex kNumbered(R"(\(ошибка (-?[0-9]+)\))");
  static const std::regex kSaving(R"(документ: (-?[0-9]+)\.)");
  std::smatch match;
  // The second pattern is tried only if the first finds nothing, so match holds the one that hit:
  // "(ошибка 7006)" gives 7006.
  if (std::regex_search(line, match, kNumbered) || std::regex_search(line, match, kSaving)) {
    return std::stoi(match[1].str());
  }
  return std::nullopt;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // A final newline adds no empty line, but inner empty ones stay: "a\n\nb\n" gives "a", "", "b".
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace torture
