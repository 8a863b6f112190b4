#pragma once

// The desktop program's command line: a document to open at once, or the help or version
// text printed without a window.

#include <string>
#include <vector>

#include "word/Connection.h"

namespace app {

enum class CommandLineAction { kRun, kHelp, kVersion, kError };

struct CommandLine {
  CommandLineAction action = CommandLineAction::kRun;
  std::string file;   // kRun: the document to open, empty for none
  std::string error;  // kError: what is wrong, in Russian
};

// Reads the arguments after the program's name. --help (-h) wins over --version, both over
// anything wrong; after "--" every argument is a file name. At most one file.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// The text --help prints.
std::string HelpText();
// The text --version prints: "titlepage VERSION".
std::string VersionText();

// What the open-file dialog gives back when the user confirms path: its absolute form, its
// file name and its folder (ending in "/").
word::FileChoice ChoiceOfPath(const std::string& path);

}  // namespace app
