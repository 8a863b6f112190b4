#pragma once

// The manners every command of titlepage-cli shares: help and parser messages in Russian, the
// common options (--json, -q/--quiet, --version, -h/--help), and exit code 2 with one Russian
// line (or a JSON error) for any misuse the option parser finds.

#include <iosfwd>
#include <string>
#include <string_view>

#include <CLI/CLI.hpp>

#include "cli/Report.h"

namespace cli {

inline constexpr const char* kVersionText = "titlepage-cli 0.1.0";

// Makes app's help Russian (headings, labels, the help flag); call before adding anything.
void UseRussianHelp(CLI::App& app);

// Adds a command whose help, options and errors follow the shared manners, with the common
// options bound to options.
CLI::App* AddCommand(CLI::App& app, const std::string& name, const std::string& description,
                     CommonOptions& options);

// What to do after the parser threw: help or version printed to out and 0, or one Russian
// line on err (and in JSON mode an error object on out) and 2.
int ExitAfterParseError(const CLI::App& app, const CLI::ParseError& error, Output output,
                        std::ostream& out, std::ostream& err);

// True when the arguments ask for JSON (so that a parser error can be JSON too): --json, or
// --json=VALUE with a true value (--json=false asks for text).
bool AsksForJson(int argc, const char* const* argv);

// Adds the command `help [КОМАНДА]`; the command's name, when given, goes to topic.
CLI::App* AddHelpCommand(CLI::App& app, std::string& topic);

// What `help` prints: the program's help, or topic's (0), or for a topic that is no command
// one Russian line naming the nearest command (2).
int PrintHelp(const CLI::App& app, const std::string& topic, Output output, std::ostream& out,
              std::ostream& err);

// Help text with its lines wrapped at width characters, each continuation starting at the
// column where its line's text starts.
std::string WrapHelp(std::string_view help, std::size_t width);

}  // namespace cli
