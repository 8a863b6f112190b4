#include "tables/TableFile.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "tables/Limits.h"

namespace tables {
namespace {

// How often a wait for input looks at the stop request.
constexpr int kPollMilliseconds = 100;

}  // namespace

TableBytes ReadTableDescriptor(int fd, std::size_t max_bytes, const StopRequested& stopping) {
  TableBytes read;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    read.error = "это папка, а не таблица";
    return read;
  }
  char buffer[65536];
  for (;;) {
    if (stopping && stopping()) {
      read.stopped = true;
      return read;
    }
    // A FIFO whose writer has not come yet reports nothing: the wait goes on, a stop ends it.
    pollfd wait{fd, POLLIN, 0};
    const int ready = ::poll(&wait, 1, kPollMilliseconds);
    if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got < 0) {
      read.error = "не читается: код системы " + std::to_string(errno);
      return read;
    }
    if (got == 0) return read;
    if (static_cast<std::size_t>(got) > max_bytes - read.bytes.size()) {
      read.bytes.clear();
      read.error = TooLarge("больше " + SizeText(max_bytes));
      return read;
    }
    read.bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

TableBytes ReadTableFile(const std::string& path, std::size_t max_bytes,
                         const StopRequested& stopping) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer, deaf to signals.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    TableBytes read;
    read.open_error = errno;
    return read;
  }
  TableBytes read = ReadTableDescriptor(fd, max_bytes, stopping);
  ::close(fd);
  return read;
}

}  // namespace tables
