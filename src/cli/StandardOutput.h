#pragma once

// Standard output that knows why it failed. A command prints through std::cout as before; the
// buffer underneath writes to the file descriptor itself and keeps the system's reason for the
// first write that failed (a full disk, /dev/full, a reader that went away), so that the
// command ends with that reason and exit code 1 instead of a silent success.

#include <iosfwd>
#include <string>

namespace cli {

// Puts std::cout on a checked buffer over descriptor 1. Descriptors 0 to 2 that the caller
// left closed are opened on /dev/null first, so that no document the command opens gets one
// of them (a closed standard output then counts as a failed write). Call once, first thing.
void UseCheckedStandardOutput();

// Flushes and closes standard output. When a write or the close failed, prints one Russian
// line with the reason on err and returns 1 in place of a 0 (a failure code stays as it is);
// otherwise returns exit_code.
int FinishStandardOutput(int exit_code, std::ostream& err);

// The errno of the first failed write to out, when out writes through a checked buffer; 0 when
// none failed or out is another stream.
int OutputError(const std::ostream& out);

// The system's reason in Russian with its name: "на диске нет места (ENOSPC)".
std::string SystemErrorText(int error);

// Why writing to out stopped, for a summary: «Стандартный вывод закрыт» for a reader gone,
// «Стандартный вывод не записан: на диске нет места (ENOSPC)» for the others.
std::string OutputStopReason(const std::ostream& out);

}  // namespace cli
