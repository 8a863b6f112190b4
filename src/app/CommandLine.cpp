/*
 * Turns the program's arguments into one CommandLine and decides, before any window exists,
 * whether the run must be refused. ParseCommandLine looks only at the text of the arguments;
 * RefusalOf takes its result and adds the check on disk. NoDisplayRefusal works from the raw
 * arguments and the environment instead, sharing QtOptionName with the parser so that both
 * recognise Qt's options alike. Nothing is printed here: messages, help and version go back to the
 * caller as strings.
 */
#include "app/CommandLine.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string_view>

namespace app {
namespace {

// Qt's own options, as QGuiApplication, QApplication and the X11 platform read them; those of
// the first list take a value (as the next argument or after "=").
constexpr std::string_view kQtOptionsWithValue[] = {"platform",
                                                    "platformpluginpath",
                                                    "platformtheme",
                                                    "plugin",
                                                    "qmljsdebugger",
                                                    "qwindowgeometry",
                                                    "qwindowicon",
                                                    "qwindowtitle",
                                                    "session",
                                                    "display",
                                                    "geometry",
                                                    "title",
                                                    "name",
                                                    "visual",
                                                    "ncols",
                                                    "cmap",
                                                    "im",
                                                    "inputstyle",
                                                    "style",
                                                    "stylesheet"};
constexpr std::string_view kQtFlags[] = {"reverse", "nograb", "dograb", "sync", "widgetcount"};

// The name of a Qt option ("-style=x" and "--style" give "style"), "" for any other argument.
std::string_view QtOptionName(std::string_view argument, bool* takes_next) {
  *takes_next = false;
  if (!argument.starts_with('-') || argument == "-" || argument == "--") return {};
  argument.remove_prefix(argument.starts_with("--") ? 2 : 1);
  const std::size_t equals = argument.find('=');
  const std::string_view name = argument.substr(0, equals);
  const auto is = [name](std::string_view option) { return option == name; };
  // Only an option without "=" uses up the next argument: "-style" sets takes_next, "-style=x"
  // does not. The name returned is a view into the caller's argument and must not outlive it.
  if (std::any_of(std::begin(kQtOptionsWithValue), std::end(kQtOptionsWithValue), is)) {
    *takes_next = equals == std::string_view::npos;
    return name;
  }
  // A flag matches only without a value, so "--sync=1" is not a Qt option and ends up as an
  // unknown parameter.
  if (equals == std::string_view::npos && std::any_of(std::begin(kQtFlags), std::end(kQtFlags), is))
    return name;
  return {};
}

// Starts from a fresh CommandLine, so a role already read is dropped; only errors is carried over,
// so that --show-errors holds for this very error.
CommandLine Error(const CommandLine& read, std::string what) {
  CommandLine wrong;
  wrong.action = CommandLineAction::kError;
  wrong.errors = read.errors;
  wrong.error = std::move(what);
  return wrong;
}

// An empty argument counts as a file too, which is how it reaches the check for an empty name in
// ParseCommandLine.
bool IsFileArgument(const std::string& argument) {
  return argument == "-" || !argument.starts_with('-');
}

}  // namespace

// Reads all arguments before judging any, so their order matters little: --help wins over
// --version, and both win over an unknown parameter or a second file. An --show-errors that comes
// after the faulty argument still counts.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  CommandLine read;
  bool help = false;
  bool version = false;
  bool options_end = false;
  std::vector<std::string> files;
  std::string unknown;
  for (std::size_t at = 0; at < arguments.size(); ++at) {
    const std::string& argument = arguments[at];
    bool takes_next = false;
    // Tested first, so that after "--" even "--new" or "--help" is a file name.
    if (options_end || IsFileArgument(argument)) {
      files.push_back(argument);
    } else if (argument == "--") {
      options_end = true;
    } else if (argument == "--help" || argument == "-h") {
      help = true;
    } else if (argument == "--version") {
      version = true;
    } else if (argument == "--show-errors") {
      read.errors = ErrorReport::kAlsoMessageBox;
    } else if (argument == "--new" || argument.starts_with("--new=")) {
      // The role holds for the whole command line, so a file named before --new is a template as
      // well.
      read.role = FileRole::kTemplate;
      // "--new" is 5 characters long and "--new=" is 6, so "--new=a.dotx" gives "a.dotx". A bare
      // "--new=" adds an empty name, which is refused below.
      if (argument.size() > 5) {
        files.push_back(argument.substr(6));
      } else if (at + 1 < arguments.size() && IsFileArgument(arguments[at + 1])) {
        // Only a file argument is taken, so in "--new --version" the second one is still read as
        // an option. Without a file the role stays kTemplate and file stays empty.
        files.push_back(arguments[++at]);
      }
    } else if (!QtOptionName(argument, &takes_next).empty()) {
      // Steps over the option's value, which would otherwise count as a file: "-style fusion
      // a.docx" opens a.docx. When the option comes last, at passes the end and the loop stops.
      if (takes_next) ++at;
    } else if (unknown.empty()) {
      // Keeps the first unknown argument only, the one the message names.
      unknown = argument;
    }
  }
  if (help) return {CommandLineAction::kHelp, {}, {}, read.errors, {}};
  if (version) return {CommandLineAction::kVersion, {}, {}, read.errors, {}};
  if (!unknown.empty()) return Error(read, "неизвестный параметр " + unknown);
  if (files.size() > 1) return Error(read, "можно открыть только один файл");
  if (!files.empty() && files.front().empty()) return Error(read, "пустое имя файла");
  read.file = files.empty() ? std::string() : files.front();
  return read;
}

std::optional<Refusal> RefusalOf(const CommandLine& command_line) {
  if (command_line.action == CommandLineAction::kError) {
    return Refusal{kUsageExitCode, command_line.error};
  }
  // No file means nothing to check on disk; help and version leave here too, as they carry no
  // file.
  if (command_line.file.empty()) return std::nullopt;
  const std::string path = ChoiceOfPath(command_line.file).File;
  const bool is_template = command_line.role == FileRole::kTemplate;
  struct stat info {};
  // stat follows symbolic links, so a link to a regular file passes. The messages show the name as
  // the user typed it, not the absolute path tested.
  if (::stat(path.c_str(), &info) != 0) {
    return Refusal{kNoWindowExitCode,
                   std::string(is_template ? "нет такого шаблона: " : "нет такого документа: ") +
                       command_line.file};
  }
  if (!S_ISREG(info.st_mode)) {
    return Refusal{kNoWindowExitCode, command_line.file + ": это не файл " +
                                          (is_template ? "шаблона" : "документа") +
                                          ", а папка или устройство"};
  }
  return std::nullopt;
}

std::optional<Refusal> NoDisplayRefusal(
    const std::vector<std::string>& arguments,
    const std::function<std::string(const char*)>& environment) {
  for (const std::string& argument : arguments) {
    bool takes_next = false;
    // What follows "--" is a file name, even if it reads "-platform".
    if (argument == "--") break;
    // A platform named as an option settles it: the environment is not consulted at all.
    if (QtOptionName(argument, &takes_next) == "platform") return std::nullopt;
  }
  const std::string platform = environment("QT_QPA_PLATFORM");
  // An unset variable counts as a desktop platform. The prefix test also covers longer values such
  // as "wayland-egl", while "offscreen" needs no display and gets no refusal.
  const bool desktop_platform =
      platform.empty() || platform.starts_with("xcb") || platform.starts_with("wayland");
  if (!desktop_platform) return std::nullopt;
  // Either variable is enough. Whether a display really answers is not tried here.
  if (!environment("DISPLAY").empty() || !environment("WAYLAND_DISPLAY").empty()) {
    return std::nullopt;
  }
  return Refusal{kNoWindowExitCode,
                 "нет дисплея: окну нужен графический сеанс (не заданы DISPLAY и "
                 "WAYLAND_DISPLAY); без окна с документами работает titlepage-cli"};
}

// False for a folder or a device as well as for a missing file.
bool DocumentFileExists(const std::string& path) {
  struct stat info {};
  return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string HelpText() {
  return "Использование: titlepage [ФАЙЛ]\n"
         "       titlepage --new [ШАБЛОН]\n"
         "Титульные данные дипломного проекта в документе Word: 30 свойств документа\n"
         "и поля титульного листа и рамки, которые их показывают.\n"
         "\n"
         "  ФАЙЛ            документ или шаблон Word: открыть сразу, как через кнопку\n"
         "                  «Открыть»\n"
         "  --new [ШАБЛОН]  новый документ по шаблону: окно заполняет его поля, при\n"
         "                  закрытии документ передаётся в LibreOffice (без него он\n"
         "                  записывается рядом с шаблоном и открывается программой\n"
         "                  по умолчанию); без ШАБЛОНА окно сразу предлагает выбрать\n"
         "                  шаблон\n"
         "  --show-errors   ошибку в командной строке показать и в окне сообщения (так\n"
         "                  запускает ярлык рабочего стола)\n"
         "  --help          показать эту справку и выйти\n"
         "  --version       показать версию и выйти\n"
         "\n"
         "Без окна те же свойства читает и пишет titlepage-cli.\n";
}

std::string VersionText() { return std::string("titlepage ") + TITLEPAGE_VERSION + "\n"; }

word::FileChoice ChoiceOfPath(const std::string& path) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  // With the error code, absolute reports a failure instead of throwing; the path is then used as
  // given.
  if (error) absolute = path;
  // Resolves "." and ".." in the text alone, without touching the disk. From /home/u,
  // "docs/../a.docx" becomes /home/u/a.docx, split into the name a.docx and the folder /home/u,
  // which goes through AddSlash.
  absolute = absolute.lexically_normal();
  return word::FileChoice{absolute.string(), absolute.filename().string(),
                          word::AddSlash(absolute.parent_path().string())};
}

}  // namespace app
