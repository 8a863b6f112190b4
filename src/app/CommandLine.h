#pragma once

// The desktop program's command line: a document to open at once (or a template to make a new
// document from), or the help or version text printed without a window. It is read before Qt
// starts, so that a wrong one ends the program with its own message and code even where no
// display is.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "word/Connection.h"

namespace app {

enum class CommandLineAction { kRun, kHelp, kVersion, kError };
// What the file named on the command line is: a document to open, or the template of a new
// document (--new).
enum class FileRole { kDocument, kTemplate };
// Where an error on the command line is told: on standard error only, or in a message box
// too (--show-errors: a desktop entry's start, which has no terminal to read it on).
enum class ErrorReport { kStandardError, kAlsoMessageBox };

struct CommandLine {
  CommandLineAction action = CommandLineAction::kRun;
  std::string file;  // kRun: the document or template, empty for none
  FileRole role = FileRole::kDocument;
  ErrorReport errors = ErrorReport::kStandardError;
  std::string error;  // kError: what is wrong, in Russian
};

// Reads the arguments after the program's name. --help (-h) wins over --version, both over
// anything wrong; after "--" every argument is a file name. At most one file; --new takes the
// file that follows it as the template, and without one asks for a template in the window.
// Qt's own options (-platform NAME, -style=NAME, ...) are passed over: Qt reads them.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// Why a command line that parsed cannot start the window: its exit code and message.
struct Refusal {
  int exit_code = 0;
  std::string message;  // one line, in Russian, without the program's name
};

inline constexpr int kUsageExitCode = 2;
inline constexpr int kNoWindowExitCode = 1;

// The refusal of a command line: a wrong one (kUsageExitCode); a file that is missing or is a
// folder or device (kNoWindowExitCode). nullopt when the window may start.
std::optional<Refusal> RefusalOf(const CommandLine& command_line);

// Why no window can be shown in this environment (kNoWindowExitCode), checked before Qt, which
// would abort with its own advice: neither DISPLAY nor WAYLAND_DISPLAY is set while no other
// platform is chosen (QT_QPA_PLATFORM, -platform). nullopt when a display may be there.
// environment gives a variable's value ("" when unset).
std::optional<Refusal> NoDisplayRefusal(const std::vector<std::string>& arguments,
                                        const std::function<std::string(const char*)>& environment);

// True for an existing ordinary file, hidden or not: a file the user named himself.
bool DocumentFileExists(const std::string& path);

// The text --help prints.
std::string HelpText();
// The text --version prints: "titlepage VERSION".
std::string VersionText();

// What the open-file dialog gives back when the user confirms path: its absolute form, its
// file name and its folder (ending in "/").
word::FileChoice ChoiceOfPath(const std::string& path);

}  // namespace app
