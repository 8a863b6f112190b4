/*
 * Puts CLI11's help and errors into Russian and gives each command the same shared options and
 * exit codes. UseRussianHelp sets up the app first, because commands added later by AddCommand
 * inherit its formatter and option defaults. CLI11 reports help, version and misuse alike by
 * throwing, so ExitAfterParseError sorts the exception by its class and chooses the stream and
 * exit code. Russian error lines are built from pieces cut out of CLI11's English message, so they
 * depend on that library's wording.
 */
#include "cli/CommandLine.h"

#include <ostream>
#include <regex>

#include "cli/Commands.h"

namespace cli {
namespace {

constexpr const char* kOptionsGroup = "Параметры";
constexpr const char* kHelpHint = "Справка: titlepage-cli --help, titlepage-cli КОМАНДА --help";

// The first option name (--jobs, -q) or argument name in an English parser message.
std::string NameIn(const std::string& message) {
  // Static, so the pattern is compiled once. The leftmost match wins, and a message without a
  // dashed name gives an empty string.
  static const std::regex kOption("(-{1,2}[A-Za-z][A-Za-z0-9-]*)");
  std::smatch match;
  if (std::regex_search(message, match, kOption)) return match[1].str();
  return {};
}

// The text after "prefix" in message, or "".
std::string After(const std::string& message, const std::string& prefix) {
  const auto at = message.find(prefix);
  return at == std::string::npos ? std::string() : message.substr(at + prefix.size());
}

// Called without a filter, get_subcommands returns only the commands found on the command line.
// Null therefore means that the user named none.
const CLI::App* ParsedCommand(const CLI::App& app) {
  for (const CLI::App* command : app.get_subcommands()) {
    if (command->parsed()) return command;
  }
  return nullptr;
}

// CLI11 throws RequiredError both for a missing command and for a missing argument of a command;
// whether a command was parsed tells the two apart.
std::string MissingArgument(const CLI::App& app) {
  const CLI::App* command = ParsedCommand(app);
  if (command == nullptr) {
    std::string names;
    // The empty filter selects every registered command, while the call without arguments would
    // list only parsed ones, of which there are none here.
    for (const CLI::App* each : app.get_subcommands({})) {
      names += (names.empty() ? "" : ", ") + each->get_name();
    }
    return "не задана команда: " + names;
  }
  for (const CLI::Option* option : command->get_options()) {
    if (option->get_required() && option->count() == 0) {
      return command->get_name() + ": не задан аргумент " + option->get_name();
    }
  }
  // Reached when no single required option is empty, so the line can name only the command.
  return command->get_name() + ": не задан обязательный аргумент";
}

// The pointer form of dynamic_cast gives null on a mismatch instead of throwing, and it also
// accepts classes derived from Kind.
template <class Kind>
bool Is(const CLI::ParseError& error) {
  return dynamic_cast<const Kind*>(&error) != nullptr;
}

std::string RussianMessage(const CLI::App& app, const CLI::ParseError& error) {
  const std::string message = error.what();
  if (Is<CLI::RequiredError>(error)) return MissingArgument(app);
  if (Is<CLI::ExtrasError>(error)) {
    const std::string extras = After(message, ": ");
    return "лишний аргумент или неизвестный параметр: " + (extras.empty() ? message : extras);
  }
  // From "Could not convert: --jobs = abc", NameIn takes "--jobs" and After takes "abc". Without "
  // = " in the message the value part is left out.
  if (Is<CLI::ConversionError>(error) || Is<CLI::ValidationError>(error)) {
    const std::string value = After(message, " = ");
    return "неверное значение параметра " + NameIn(message) +
           (value.empty() ? std::string() : ": " + value);
  }
  if (Is<CLI::ArgumentMismatch>(error)) return "у параметра " + NameIn(message) + " нет значения";
  if (Is<CLI::ExcludesError>(error) || Is<CLI::RequiresError>(error)) {
    return "параметры несовместимы: " + NameIn(message);
  }
  return "неверная командная строка";
}

// Help columns counted in characters, not bytes, so that Russian names line up.
class RussianFormatter final : public CLI::Formatter {
 public:
  std::string make_option(const CLI::Option* option, bool is_positional) const override {
    std::string left = "  " + make_option_name(option, is_positional) + make_option_opts(option);
    std::size_t width = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx and are not counted: "Ч" is D0 A7, and only
    // D0 adds to the width.
    for (const char c : left) width += (static_cast<unsigned char>(c) & 0xC0u) != 0x80u ? 1 : 0;
    const std::size_t column = get_column_width();
    // With a column of 34, a left part of 20 characters gets 14 spaces. At 34 or more the
    // description moves to a new line indented by 34, so the two never touch.
    left += width < column ? std::string(column - width, ' ') : "\n" + std::string(column, ' ');
    return left + make_option_desc(option) + "\n";
  }
};

}  // namespace

void UseRussianHelp(CLI::App& app) {
  auto formatter = std::make_shared<RussianFormatter>();
  formatter->label("Usage", "Использование");
  formatter->label("OPTIONS", "ПАРАМЕТРЫ");
  formatter->label("SUBCOMMAND", "КОМАНДА");
  formatter->label("SUBCOMMANDS", "КОМАНДЫ");
  formatter->label("Positionals", "Аргументы");
  formatter->label("REQUIRED", "(обязательно)");
  formatter->label("TEXT", "");
  formatter->label("INT", "ЧИСЛО");
  formatter->label("Needs", "Нужно");
  formatter->label("Excludes", "Исключает");
  formatter->column_width(34);
  app.formatter(formatter);
  // Defaults apply only to options added afterwards, so this must precede set_help_flag for the
  // help flag to land in the Russian group.
  app.option_defaults()->group(kOptionsGroup);
  app.set_help_flag("-h,--help", "показать эту справку и выйти");
}

// The flag callbacks keep a reference to options and run during parsing, so options must outlive
// the parse.
CLI::App* AddCommand(CLI::App& app, const std::string& name, const std::string& description,
                     CommonOptions& options) {
  CLI::App* command = app.add_subcommand(name, description);
  command->group("Команды");
  command->set_help_flag("-h,--help", "показать справку команды и выйти");
  command->set_version_flag("--version", kVersionText, "показать версию и выйти");
  command->add_flag_function(
      "--json", [&options](std::int64_t) { options.output = Output::kJson; },
      "вывод в JSON (одна строка на объект)");
  command->add_flag_function(
      "-q,--quiet", [&options](std::int64_t) { options.verbosity = Verbosity::kQuiet; },
      "печатать только ошибки");
  return command;
}

int ExitAfterParseError(const CLI::App& app, const CLI::ParseError& error, Output output,
                        std::ostream& out, std::ostream& err) {
  // Help and version requests arrive as exceptions too and must be handled before RussianMessage,
  // which would report them as a bad command line.
  if (Is<CLI::CallForHelp>(error) || Is<CLI::CallForAllHelp>(error)) {
    const CLI::App* command = ParsedCommand(app);
    out << (command != nullptr ? command->help() : app.help()) << std::flush;
    return kExitOk;
  }
  if (Is<CLI::CallForVersion>(error)) {
    out << error.what() << "\n" << std::flush;
    return kExitOk;
  }
  const std::string message = RussianMessage(app, error);
  if (output == Output::kJson) {
    (void)WriteJsonLine(out, CommandErrorJson({kUsageErrorNumber, message}));
  }
  // Written in JSON mode as well, so err gets the readable line whatever the output format.
  err << "titlepage-cli: " << message << "\n" << kHelpHint << "\n" << std::flush;
  return kExitUsage;
}

// Scans the raw arguments because the parser can throw before the --json callback has run. The
// scan ends at "--", after which "--json" is an ordinary argument.
bool AsksForJson(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--json") return true;
    if (std::string_view(argv[i]) == "--") return false;
  }
  return false;
}

}  // namespace cli
