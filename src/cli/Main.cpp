// titlepage-cli: the program's core without a window, for scripts and departments.

#include <unistd.h>

#include <iostream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/Batch.h"
#include "cli/Commands.h"
#include "cli/Fields.h"
#include "cli/Json.h"
#include "cli/NewDocument.h"
#include "cli/Provider.h"
#include "cli/Spell.h"
#include "props/PropertyTable.h"

namespace {

constexpr const char* kVersion = "titlepage-cli 0.1.0";

struct Arguments {
  std::string file;
  std::string out;
  std::string template_path;
  std::vector<std::string> assignments;
  std::vector<std::string> words;
  bool json = false;
  bool force = false;
  int jobs = 0;
};

std::string ReadStandardInput() {
  return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
}

std::string Joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"titlepage-cli: титульные данные дипломного проекта в документе Word"};
  app.set_version_flag("--version", kVersion);
  app.require_subcommand(1);
  Arguments args;

  CLI::App* show = app.add_subcommand("show", "Показать 30 свойств документа, не меняя файл");
  show->add_option("FILE", args.file, "документ .docx, .docm, .dotx или .dotm")->required();
  show->add_flag("--json", args.json, "вывод в JSON");
  show->footer("Пример: titlepage-cli show examples/diploma.docx");

  CLI::App* set = app.add_subcommand(
      "set", "Записать поля, как кнопка «Сохранить»: 30 свойств, обновление полей, сохранение");
  set->add_option("FILE", args.file, "документ")->required();
  set->add_option("KEY=VALUE", args.assignments, "значения полей по их ключам");
  set->add_flag("--json", args.json, "вывод в JSON");
  set->footer("Пример: titlepage-cli set diploma.docx студ=\"иванов иван иванович\" уч-ном=7");

  CLI::App* make = app.add_subcommand("new", "Создать документ из шаблона и записать поля");
  make->add_option("TEMPLATE", args.template_path, "шаблон .dotx или .dotm")->required();
  make->add_option("OUT", args.out, "новый документ")->required();
  make->add_option("KEY=VALUE", args.assignments, "значения полей по их ключам");
  make->add_flag("--force", args.force, "заменить существующий файл OUT");
  make->add_flag("--json", args.json, "вывод в JSON");
  make->footer(
      "Пример: titlepage-cli new examples/diploma-template.dotx петров.docx студ=\"петров пётр\"");

  CLI::App* batch = app.add_subcommand("batch", "Записать поля в документы по таблице CSV");
  batch->add_option("TABLE", args.file, "таблица: столбец «файл» и столбцы ключей")->required();
  batch->add_option("--jobs", args.jobs, "число параллельных потоков (по умолчанию — ядра)");
  batch->add_option("--template", args.template_path, "создавать файлы строк из этого шаблона");
  batch->add_flag("--json", args.json, "вывод в JSON");
  batch->footer(
      "Пример: titlepage-cli batch группа.csv --jobs 8\n"
      "группа.csv:\n  файл;студ;уч-ном\n  иванов.docx;иванов иван иванович;1");

  CLI::App* audit = app.add_subcommand(
      "fields", "Показать, что показывает каждое поле документа и какие ключи не показаны нигде");
  audit->add_option("FILE", args.file, "документ .docx, .docm, .dotx или .dotm")->required();
  audit->add_flag("--json", args.json, "вывод в JSON");
  audit->footer("Пример: titlepage-cli fields examples/diploma.docx");

  CLI::App* spell = app.add_subcommand("spell", "Проверить орфографию текста");
  spell->add_option("TEXT", args.words, "текст; без него читается стандартный ввод");
  spell->add_flag("--json", args.json, "вывод в JSON");
  spell->footer("Пример: titlepage-cli spell \"Разроботка информационой системы\"");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    return app.exit(error);
  }

  props::PropertyTable table = props::BuildPropertyTable();
  const cli::Output output = args.json ? cli::Output::kJson : cli::Output::kText;
  const std::unique_ptr<word::Provider> provider = cli::MakeProvider();

  if (show->parsed()) return cli::Show(*provider, table, args.file, output, std::cout, std::cerr);
  if (audit->parsed()) {
    return cli::Fields(*provider, table, args.file, output, std::cout, std::cerr);
  }
  if (set->parsed()) {
    return cli::Set(*provider, table, args.file, args.assignments, output, std::cout, std::cerr);
  }
  if (make->parsed()) {
    const cli::Assignments parsed = cli::ParseAssignments(args.assignments, table);
    if (!parsed.error.empty()) {
      std::cerr << "titlepage-cli: " << parsed.error << "\n";
      return cli::kExitUsage;
    }
    const cli::SetOutcome outcome =
        cli::NewDocument(*provider, table, args.template_path, args.out, parsed.by_index,
                         args.force ? cli::Overwrite::kReplace : cli::Overwrite::kNever);
    if (!outcome.error.empty()) {
      std::cerr << "titlepage-cli: " << outcome.error << "\n";
    } else if (output == cli::Output::kJson) {
      std::cout << "{\"file\": " << cli::JsonString(args.out)
                << ", \"code\": " << cli::JsonString(outcome.code) << "}\n";
    } else {
      std::cout << args.out << ": создан, код " << outcome.code << "\n";
    }
    return outcome.exit_code;
  }
  if (batch->parsed()) {
    cli::BatchOptions options;
    options.jobs = args.jobs > 0
                       ? args.jobs
                       : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    if (!args.template_path.empty()) options.template_path = args.template_path;
    options.make_from_template = [](word::Provider& each, props::PropertyTable& own,
                                    const std::string& template_path, const std::string& out,
                                    const std::map<int, std::string>& fields) {
      return cli::NewDocument(each, own, template_path, out, fields, cli::Overwrite::kNever);
    };
    options.output = output;
    options.progress_bar = output == cli::Output::kText && ::isatty(STDERR_FILENO) == 1;
    return cli::Batch([] { return cli::MakeProvider(cli::ProviderUse::kBatch); }, table, args.file,
                      options, std::cout, std::cerr);
  }
  if (spell->parsed()) {
    const std::string text = args.words.empty() ? ReadStandardInput() : Joined(args.words);
    return cli::Spell(*provider, text, output, std::cout, std::cerr);
  }
  return cli::kExitUsage;
}
