/*
 * Turns the program's arguments into a single action and a path into the parts a file choice
 * needs. ParseCommandLine first sorts all arguments without judging them and only then picks the
 * outcome, so the order of its final checks sets which one wins. The texts for help and version
 * are returned, not printed.
 */
#include "app/CommandLine.h"

#include <filesystem>

namespace app {

CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  bool help = false;
  bool version = false;
  bool options_end = false;
  std::vector<std::string> files;
  std::string unknown;
  for (const std::string& argument : arguments) {
    // A lone "-" and an empty argument count as file names; after "--" so does "--help".
    if (options_end || argument == "-" || !argument.starts_with('-')) {
      files.push_back(argument);
    } else if (argument == "--") {
      options_end = true;
    } else if (argument == "--help" || argument == "-h") {
      help = true;
    } else if (argument == "--version") {
      version = true;
    } else if (unknown.empty()) {
      // Only the first unknown option is kept for the message.
      unknown = argument;
    }
  }
  if (help) return {CommandLineAction::kHelp, {}, {}};
  if (version) return {CommandLineAction::kVersion, {}, {}};
  if (!unknown.empty()) return {CommandLineAction::kError, {}, "неизвестный параметр " + unknown};
  if (files.size() > 1) return {CommandLineAction::kError, {}, "можно открыть только один файл"};
  // An empty name must be refused here, because an empty file in a kRun result means that none was
  // given.
  if (!files.empty() && files.front().empty()) {
    return {CommandLineAction::kError, {}, "пустое имя файла"};
  }
  return {CommandLineAction::kRun, files.empty() ? std::string() : files.front(), {}};
}

std::string HelpText() {
  return "Использование: titlepage [ФАЙЛ]\n"
         "Титульные данные дипломного проекта в документе Word: 30 свойств документа\n"
         "и поля титульного листа и рамки, которые их показывают.\n"
         "\n"
         "  ФАЙЛ        документ или шаблон Word: открыть сразу, как через кнопку «Открыть»\n"
         "  --help      показать эту справку и выйти\n"
         "  --version   показать версию и выйти\n"
         "\n"
         "Без окна те же свойства читает и пишет titlepage-cli.\n";
}

std::string VersionText() { return std::string("titlepage ") + TITLEPAGE_VERSION + "\n"; }

word::FileChoice ChoiceOfPath(const std::string& path) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  // If the absolute form cannot be had, the path is used as given. Normalising is purely textual:
  // /home/u/a/../b.docx becomes /home/u/b.docx, with no look at the disk or at symbolic links.
  if (error) absolute = path;
  absolute = absolute.lexically_normal();
  return word::FileChoice{absolute.string(), absolute.filename().string(),
                          word::AddSlash(absolute.parent_path().string())};
}

}  // namespace app
