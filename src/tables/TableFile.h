#pragma once

// The bytes of a table as `batch` reads them: from a file, a pipe, a FIFO or standard input,
// never more than the limit, and never waiting past a request to stop (a FIFO nobody writes
// to, a terminal nobody types into).

#include <functional>
#include <string>

namespace tables {

struct TableBytes {
  std::string bytes;
  std::string error;     // the table cannot be read: why (empty on success)
  int open_error = 0;    // the errno of a failed open, for the caller's own wording
  bool stopped = false;  // stopping() said so before the end
};

// True when the reading must end now (a stop signal came).
using StopRequested = std::function<bool()>;

// Reads the file at path to its end: a folder is refused («это папка, а не таблица»), more
// than max_bytes is refused as too large, and a FIFO without a writer is waited on while
// stopping() stays false.
TableBytes ReadTableFile(const std::string& path, std::size_t max_bytes,
                         const StopRequested& stopping);

// The same for an open descriptor (standard input), which stays open.
TableBytes ReadTableDescriptor(int fd, std::size_t max_bytes, const StopRequested& stopping);

}  // namespace tables
