/*
 * Reads the program's path from the /proc/self/exe link and cuts it at the last slash.
 */
#include "unicodemodule/ProgramFolder.h"

#include <unistd.h>

#include <climits>
#include <cstddef>

namespace unicodemodule {

std::string ProgramFolder() {
  char buffer[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  // readlink cuts a long path without an error, so a full buffer counts as failure.
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer) return {};
  const std::string program(buffer, static_cast<std::size_t>(length));
  return program.substr(0, program.rfind('/'));
}

}  // namespace unicodemodule
