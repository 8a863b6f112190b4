/*
 * Puts a Russian face on CLI11: it sets up help and commands before the parse, and turns what the
 * parser throws into text and an exit code after it. UseRussianHelp has to come first, since a
 * command added later takes over its formatter and option defaults; AddCommand and AddHelpCommand
 * then bind what the parse finds to the caller's variables. ExitAfterParseError sorts the
 * exception by type, and RussianMessage builds the line from the declared commands or from pieces
 * of the English text. Help reaches the stream through WrapHelp, and unknown words go through
 * Nearest for a likely spelling.
 */
#include "cli/CommandLine.h"

#include <algorithm>
#include <optional>
#include <ostream>
#include <regex>
#include <string_view>
#include <vector>

#include "cli/Commands.h"
#include "text/Utf8.h"

namespace cli {
namespace {

constexpr const char* kOptionsGroup = "Параметры";
constexpr std::size_t kHelpWidth = 80;  // the columns of a terminal that nobody widened
constexpr const char* kHelpHint = "Справка: titlepage-cli --help, titlepage-cli КОМАНДА --help";

// The first option name (--jobs, -q) or argument name in an English parser message.
std::string NameIn(const std::string& message) {
  // Built once, on the first call, because compiling a regex costs far more than one search. The
  // name ends at the first character that is no letter, digit or hyphen, so "--jobs: text" gives
  // "--jobs".
  static const std::regex kOption("(-{1,2}[A-Za-z][A-Za-z0-9-]*)");
  std::smatch match;
  if (std::regex_search(message, match, kOption)) return match[1].str();
  return {};
}

// The text after "prefix" in message, or "".
std::string After(const std::string& message, const std::string& prefix) {
  const auto at = message.find(prefix);
  // Cuts after the first occurrence of prefix. An empty result also stands for "prefix not found",
  // and RussianMessage relies on that to fall back to a shorter text.
  return at == std::string::npos ? std::string() : message.substr(at + prefix.size());
}

// Without an argument get_subcommands() lists the commands met on the command line, not those
// declared. Null means the line named no command, which MissingArgument uses to tell the two
// causes of a RequiredError apart.
const CLI::App* ParsedCommand(const CLI::App& app) {
  for (const CLI::App* command : app.get_subcommands()) {
    if (command->parsed()) return command;
  }
  return nullptr;
}

// Edit distance (insertions, deletions, substitutions, swaps of neighbours) of two words.
std::size_t Distance(std::string_view a, std::string_view b) {
  // d[i][j] is the distance between the first i bytes of a and the first j bytes of b, so the
  // answer stands in the last cell. It counts bytes: a Cyrillic letter takes two in UTF-8 and may
  // cost two edits.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // Two neighbours swapped count as one edit instead of two substitutions: for "ste" and "set"
      // the last cell becomes d[1][1] + 1 = 1.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

// The candidate nearest to word, when it is near enough to be a slip of the fingers.
std::optional<std::string> Nearest(std::string_view word,
                                   const std::vector<std::string>& candidates) {
  std::optional<std::string> best;
  std::size_t best_distance = 0;
  for (const std::string& candidate : candidates) {
    // A candidate that begins with the typed word counts as one edit however much is left out, so
    // an abbreviation passes the limit below, which is at least 1.
    const std::size_t distance = candidate.starts_with(word) ? 1 : Distance(word, candidate);
    // The strict comparison keeps the earlier candidate on a tie, so the order of the list
    // decides.
    if (!best || distance < best_distance) {
      best = candidate;
      best_distance = distance;
    }
  }
  // The limit is a third of the shorter word, rounded down, but at least 1: "hlep" and "help" have
  // 4 / 3 = 1 and distance 1, so the suggestion is made; two words of six bytes may differ by 2
  // edits.
  if (best && best_distance <= std::max<std::size_t>(1, std::min(word.size(), best->size()) / 3)) {
    return best;
  }
  return std::nullopt;
}

// The empty filter selects the overload that lists the declared commands, whether or not they were
// parsed; without it the list would hold just the parsed ones.
std::vector<std::string> CommandNames(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::App* each : app.get_subcommands({})) names.push_back(each->get_name());
  return names;
}

// CLI11 keeps names without their dashes, so these are put back to make the names comparable with
// what the user typed. A positional argument has neither long nor short names and adds nothing.
std::vector<std::string> OptionNames(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::Option* option : app.get_options()) {
    for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
    for (const std::string& name : option->get_snames()) names.push_back("-" + name);
  }
  return names;
}

std::string Listed(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

// What was wrong on a command line that named no command: an option the program does not
// know, or a word that is no command (with the nearest one), or nothing at all.
std::string NoCommand(const CLI::App& app) {
  const std::vector<std::string> commands = CommandNames(app);
  // Both branches return, so the first leftover argument alone decides the message.
  for (const std::string& argument : app.remaining()) {
    if (argument.starts_with("-")) {
      // Drops a value given with the name, so that "--jbos=4" is compared as "--jbos"; without "="
      // the whole argument is the name.
      const std::string name = argument.substr(0, argument.find('='));
      // These two need a rule of their own: "--version" is 7 insertions away from "-v", while
      // Nearest allows 1 for so short a word.
      const std::optional<std::string> near = name == "-V" || name == "-v"
                                                  ? std::optional<std::string>("--version")
                                                  : Nearest(name, OptionNames(app));
      return "неизвестный параметр «" + name + "»" +
             (near ? "; может быть, " + *near + "?"
                   : "; до команды можно задать: " + Listed(OptionNames(app)));
    }
    const std::optional<std::string> near = Nearest(argument, commands);
    return "неизвестная команда «" + argument + "»" +
           (near ? "; может быть, " + *near + "?" : "; команды: " + Listed(commands));
  }
  return "не задана команда: " + Listed(commands);
}

// CLI11 throws RequiredError both for a line without a command and for a command without its
// argument. The first option, in order of declaration, that is required and was not given is the
// one named.
std::string MissingArgument(const CLI::App& app) {
  const CLI::App* command = ParsedCommand(app);
  if (command == nullptr) return NoCommand(app);
  for (const CLI::Option* option : command->get_options()) {
    if (option->get_required() && option->count() == 0) {
      return command->get_name() + ": не задан аргумент " + option->get_name();
    }
  }
  return command->get_name() + ": не задан обязательный аргумент";
}

// Matches classes derived from Kind too, so a test for a base class has to come after the tests
// for its descendants.
template <class Kind>
bool Is(const CLI::ParseError& error) {
  return dynamic_cast<const Kind*>(&error) != nullptr;
}

// The exception type chooses the sentence; what() is searched just for the names and values the
// type doesn't offer. These searches depend on the wording of CLI11's messages, so check them when
// the library changes.
std::string RussianMessage(const CLI::App& app, const CLI::ParseError& error) {
  const std::string message = error.what();
  if (Is<CLI::RequiredError>(error)) return MissingArgument(app);
  if (Is<CLI::ExtrasError>(error)) {
    const std::string extras = After(message, ": ");
    return "лишний аргумент или неизвестный параметр: " + (extras.empty() ? message : extras);
  }
  if (Is<CLI::ConversionError>(error) || Is<CLI::ValidationError>(error)) {
    // From "--jobs = abc" NameIn takes "--jobs" and this takes "abc". A message without " = "
    // leaves value empty, and the line then ends after the name.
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
  // Pads the name up to the description column. With the column width of 34 set in UseRussianHelp,
  // a left part of 20 characters gets 14 blanks, while one of 34 or more is followed by a line
  // break and 34 blanks.
  std::string make_option(const CLI::Option* option, bool is_positional) const override {
    std::string left = "  " + make_option_name(option, is_positional) + make_option_opts(option);
    const std::size_t width = text::CodePointCount(left);
    const std::size_t column = get_column_width();
    left += width < column ? std::string(column - width, ' ') : "\n" + std::string(column, ' ');
    return left + make_option_desc(option) + "\n";
  }
};

// The column where the text of a help line starts: after the last run of two blanks in the
// line's first half, which ends its name ("  --jobs N       число …", "  ФАЙЛ  (обязательно)
// документ"), else after its indentation.
std::size_t TextColumn(std::string_view line, std::size_t width) {
  // Searching from the first nonblank keeps the indentation itself from being taken for a gap. A
  // blank or empty line has column 0.
  const std::size_t name = line.find_first_not_of(' ');
  if (name == std::string_view::npos) return 0;
  std::size_t column = name;
  for (std::size_t gap = line.find("  ", name); gap != std::string_view::npos;
       gap = line.find("  ", gap)) {
    const std::size_t text = line.find_first_not_of(' ', gap);
    if (text == std::string_view::npos) break;
    // Positions in line are bytes, columns are characters. In "  --jobs N" followed by seven
    // blanks the text starts at column 2 + 8 + 7 = 17.
    const std::size_t text_column = text::CodePointCount(line.substr(0, text));
    // Past the middle a double blank is taken to belong to the description; hanging the
    // continuation there would leave it too narrow a strip.
    if (text_column > width / 2) break;
    column = text_column;
    gap = text;
  }
  return column;
}

}  // namespace

// Works line by line and keeps the line breaks of the input. Inside a line, each round cuts off
// one piece and shortens rest, which ends the inner loop; a piece without a usable blank goes out
// longer than width.
std::string WrapHelp(std::string_view help, std::size_t width) {
  std::string wrapped;
  std::size_t start = 0;
  while (start <= help.size()) {
    const std::size_t end = std::min(help.find('\n', start), help.size());
    std::string_view rest = help.substr(start, end - start);
    // Measured once, on the whole line: after the first cut rest no longer holds the name that the
    // column is derived from.
    const std::size_t indent = TextColumn(rest, width);
    std::string prefix;    // the continuation's indentation; none on the first piece
    std::size_t used = 0;  // the columns the prefix takes
    while (used + text::CodePointCount(rest) > width) {
      // The last blank past the name that leaves the piece within width.
      std::size_t cut = std::string_view::npos;
      std::size_t column = used;
      // Steps by whole code points, since a step into the middle of one would miscount. A blank at
      // column width still qualifies: at width 80 it leaves a piece of exactly 80 characters.
      for (std::size_t i = 0; i < rest.size() && column <= width;
           i += text::DecodeAt(rest, i).length) {
        // Blanks up to the indent belong to the indentation or the name. Skipping them also makes
        // sure that a cut leaves something before it, so the loop moves forward.
        if (rest[i] == ' ' && column > indent) cut = i;
        ++column;
      }
      if (cut == std::string_view::npos) break;  // a word longer than the line stays whole
      wrapped += prefix + std::string(rest.substr(0, cut)) + "\n";
      // The blanks at the cut are dropped, as the continuation gets its own indentation from
      // prefix.
      const std::size_t next = rest.find_first_not_of(' ', cut);
      rest = next == std::string_view::npos ? std::string_view() : rest.substr(next);
      prefix.assign(indent, ' ');
      used = indent;
    }
    wrapped += prefix + std::string(rest);
    // The last line had no line break after it in the input, so none is added. Help that ends in a
    // break comes here with an empty last line and keeps that one break.
    if (end == help.size()) break;
    wrapped += '\n';
    start = end + 1;
  }
  return wrapped;
}

// CLI11 copies the formatter and the option defaults into a subcommand at the moment it is added.
// A command added before this call would keep the English headings and the default group.
void UseRussianHelp(CLI::App& app) {
  auto formatter = std::make_shared<RussianFormatter>();
  formatter->label("Usage", "Использование");
  formatter->label("OPTIONS", "ПАРАМЕТРЫ");
  formatter->label("SUBCOMMAND", "КОМАНДА");
  formatter->label("SUBCOMMANDS", "КОМАНДЫ");
  formatter->label("Positionals", "Аргументы");
  formatter->label("REQUIRED", "(обязательно)");
  // An empty label removes the type word after options that take text, whereas numbers keep one.
  formatter->label("TEXT", "");
  formatter->label("INT", "ЧИСЛО");
  formatter->label("Needs", "Нужно");
  formatter->label("Excludes", "Исключает");
  formatter->column_width(34);
  app.formatter(formatter);
  app.option_defaults()->group(kOptionsGroup);
  app.set_help_flag("-h,--help", "показать эту справку и выйти");
}

// The flag callbacks hold options by reference and run during the parse, so options must live
// until the parse is over. The returned command belongs to app.
CLI::App* AddCommand(CLI::App& app, const std::string& name, const std::string& description,
                     CommonOptions& options) {
  CLI::App* command = app.add_subcommand(name, description);
  command->group("Команды");
  command->set_help_flag("-h,--help", "показать справку команды и выйти");
  command->set_version_flag("--version", kVersionText, "показать версию и выйти");
  command->add_flag_function(
      "--json",
      [&options](std::int64_t count) {
        // The count is negative for --json=false, so a false value sets text explicitly instead of
        // leaving the field alone.
        options.output = count > 0 ? Output::kJson : Output::kText;
      },
      "вывод в JSON (одна строка на объект)");
  command->add_flag_function(
      "-q,--quiet",
      [&options](std::int64_t count) {
        options.verbosity = count > 0 ? Verbosity::kQuiet : Verbosity::kNormal;
      },
      "печатать только ошибки");
  return command;
}

int ExitAfterParseError(const CLI::App& app, const CLI::ParseError& error, Output output,
                        std::ostream& out, std::ostream& err) {
  // CLI11 reports a request for help or for the version as an exception too, so these are sorted
  // out before anything is treated as an error.
  if (Is<CLI::CallForHelp>(error) || Is<CLI::CallForAllHelp>(error)) {
    const CLI::App* command = ParsedCommand(app);
    out << WrapHelp(command != nullptr ? command->help() : app.help(), kHelpWidth) << std::flush;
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
  // Printed in JSON mode as well: the object on out is for programs, this line for whoever reads
  // err.
  err << "titlepage-cli: " << message << "\n" << kHelpHint << "\n" << std::flush;
  return kExitUsage;
}

// Reads the raw arguments because a parse that threw may have stopped before it reached the flag.
bool AsksForJson(int argc, const char* const* argv) {
  bool json = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument(argv[i]);
    // After "--" the arguments are plain values, so a later "--json" is no request.
    if (argument == "--") break;
    if (argument == "--json") json = true;
    // --json=VALUE as the parser reads a flag's value: the last one counts.
    if (argument.starts_with("--json=")) {
      try {
        // 7 is the length of "--json=". A true value converts to a positive number and false to a
        // negative one, so "--json --json=false" ends as text.
        json = CLI::detail::to_flag_value(std::string(argument.substr(7))) > 0;
      } catch (const std::exception&) {
        json = false;  // the parser refuses that value: its error goes out as text
      }
    }
  }
  return json;
}

// The name has no dashes, which makes it a positional argument. It isn't required: topic keeps its
// value when none is given, and PrintHelp takes an empty one as a request for the program's help.
CLI::App* AddHelpCommand(CLI::App& app, std::string& topic) {
  CLI::App* help = app.add_subcommand("help", "Показать справку программы или команды");
  help->group("Команды");
  help->set_help_flag("-h,--help", "показать справку команды и выйти");
  help->add_option("КОМАНДА", topic, "команда, справку которой показать");
  return help;
}

int PrintHelp(const CLI::App& app, const std::string& topic, Output output, std::ostream& out,
              std::ostream& err) {
  if (topic.empty()) {
    // App::help() would show the help of the command parsed: `help` itself.
    out << WrapHelp(
               app.get_formatter()->make_help(&app, app.get_name(), CLI::AppFormatMode::Normal),
               kHelpWidth)
        << std::flush;
    return kExitOk;
  }
  // Goes through the declared commands, because the one parsed here is `help` and not the topic.
  // The name must match exactly; a near one is just suggested below.
  for (const CLI::App* command : app.get_subcommands({})) {
    if (command->get_name() == topic) {
      out << WrapHelp(command->help(), kHelpWidth) << std::flush;
      return kExitOk;
    }
  }
  const std::vector<std::string> commands = CommandNames(app);
  const std::optional<std::string> near = Nearest(topic, commands);
  const std::string message =
      "help: неизвестная команда «" + topic + "»" +
      (near ? "; может быть, " + *near + "?" : "; команды: " + Listed(commands));
  if (output == Output::kJson) {
    (void)WriteJsonLine(out, CommandErrorJson({kUsageErrorNumber, message}));
  }
  err << "titlepage-cli: " << message << "\n" << std::flush;
  return kExitUsage;
}

}  // namespace cli
