#pragma once

// How titlepage-cli ends early without leaving anything behind: SIGINT, SIGTERM and SIGHUP only
// ask the work to stop (a document being written is finished, its lock removed), and a closed
// standard output is a stop request too instead of a silent death by SIGPIPE.

#include <optional>
#include <string>

namespace cli {

// Installs the handlers for SIGINT, SIGTERM and SIGHUP and ignores SIGPIPE. Call once, before
// any thread starts.
void InstallStopSignals();

// The signal that asked to stop, or 0 when none came.
int StopSignal();

// The exit code after that signal: 128 + its number (130 for Ctrl+C, 143 for SIGTERM).
int ExitCodeAfterSignal(int signal_number);

// The signal's usual name: "SIGINT".
std::string SignalName(int signal_number);

// Reads standard input to its end, or until a stop signal comes (then nullopt).
std::optional<std::string> ReadStandardInput();

}  // namespace cli
