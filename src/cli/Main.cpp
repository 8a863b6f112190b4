// titlepage-cli: the program's core without a window, for scripts and departments.

#include <unistd.h>

#include <exception>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/Batch.h"
#include "cli/CommandLine.h"
#include "cli/Commands.h"
#include "cli/Fields.h"
#include "cli/Map.h"
#include "cli/NewDocument.h"
#include "cli/Provider.h"
#include "cli/Signals.h"
#include "cli/Spell.h"
#include "cli/StandardOutput.h"
#include "props/PropertyTable.h"

namespace {

// One set of values for all subcommands. The parser writes into these fields by reference, and
// several commands bind the same one (file, template_path, assignments); that works because
// exactly one subcommand is accepted per run. The object must stay alive and in place from the
// option declarations until the command returns.
struct Arguments {
  cli::CommonOptions common;
  std::string file;
  std::string out;
  std::string template_path;
  std::string name_pattern;
  std::vector<std::string> assignments;
  std::vector<std::string> words;
  std::string map_action;
  std::string map_file;
  bool force = false;
  bool ignore_lock = false;
  bool dry_run = false;
  int jobs = 0;
  word::OfficeUse office = word::OfficeUse::kAuto;
};

constexpr const char* kIgnoreLockHelp =
    "открыть документ, хотя его блокировка осталась от программы, которой больше нет, "
    "от другого компьютера или от Word";

// The flag is declared only for set, new and batch, so the other commands go on with kRefuse.
cli::StaleLocks StaleLocksOf(const Arguments& args) {
  return args.ignore_lock ? cli::StaleLocks::kIgnore : cli::StaleLocks::kRefuse;
}

std::string Joined(const std::vector<std::string>& words) {
  std::string text;
  // The separator depends on the text so far, not on the position: {"a", "b"} gives "a b", and an
  // empty first word adds no leading space.
  for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
  return text;
}

// Checks run from cheap to costly: the assignments, then the two paths, then NewDocument, which
// starts the document application. The first failure is reported against args.out and decides the
// exit code.
int RunNew(word::Provider& provider, props::PropertyTable& table, const Arguments& args) {
  const cli::CommonOptions& common = args.common;
  const cli::Assignments parsed = cli::ParseAssignments(args.assignments, table);
  if (!parsed.error.empty()) {
    return cli::ReportFailure(common, std::cout, std::cerr, args.out,
                              {cli::kUsageErrorNumber, parsed.error}, parsed.error,
                              cli::kExitUsage);
  }
  if (const std::optional<std::string> problem =
          cli::NewOutputProblem(args.template_path, args.out, cli::FolderCheck::kMustExist)) {
    return cli::ReportFailure(common, std::cout, std::cerr, args.out,
                              {cli::kUsageErrorNumber, *problem}, *problem, cli::kExitUsage);
  }
  const cli::SetOutcome outcome =
      cli::NewDocument(provider, table, args.template_path, args.out, parsed.by_index,
                       args.force ? cli::Overwrite::kReplace : cli::Overwrite::kNever);
  if (!outcome.error.empty()) {
    word::Error failure = outcome.failure;
    // A zero number means the outcome brought only a text. The number then follows the exit code,
    // so a report still tells a usage error from an internal one.
    if (failure.number == 0) {
      failure = {
          outcome.exit_code == cli::kExitUsage ? cli::kUsageErrorNumber : cli::kInternalErrorNumber,
          outcome.error};
    }
    return cli::ReportFailure(common, std::cout, std::cerr, args.out, failure, outcome.error,
                              outcome.exit_code);
  }
  // Quiet drops only the success message; failures have already gone to ReportFailure above.
  if (common.verbosity == cli::Verbosity::kQuiet) return cli::kExitOk;
  if (common.output == cli::Output::kJson) {
    cli::Json object = cli::OutcomeJson(args.out, outcome);
    // ValidUtf8 needs somewhere to tell whether it escaped anything; the answer is not used here.
    bool escaped = false;
    object["template"] = cli::ValidUtf8(args.template_path, escaped);
    (void)cli::WriteJsonLine(std::cout, object);
  } else {
    (void)cli::WriteLine(std::cout,
                         args.out + ": создан, код " + outcome.code +
                             ", обновлено полей: " + std::to_string(outcome.fields_updated));
  }
  return cli::kExitOk;
}

// Takes no provider, unlike RunNew: Batch receives a factory and asks it for providers itself.
int RunBatch(props::PropertyTable& table, const Arguments& args) {
  cli::BatchOptions options;
  // jobs is 0 when --jobs was not given, since the parser accepts only positive numbers.
  // hardware_concurrency may return 0 when the count is unknown, hence the floor of one: --jobs 3
  // gives 3, no option on 8 hardware threads gives 8, an unknown count gives 1.
  options.jobs = args.jobs > 0
                     ? args.jobs
                     : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  // Left unassigned when the option is absent, so that BatchOptions keeps its own default instead
  // of an empty string.
  if (!args.template_path.empty()) options.template_path = args.template_path;
  if (!args.name_pattern.empty()) options.name_pattern = args.name_pattern;
  options.overwrite = args.force ? cli::Overwrite::kReplace : cli::Overwrite::kNever;
  // Captures nothing: the provider and the property table are those Batch hands over at the call,
  // so the table passed to RunBatch is not touched through this function.
  options.make_from_template = [](word::Provider& each, props::PropertyTable& own,
                                  const std::string& template_path, const std::string& out,
                                  const std::map<int, std::string>& fields,
                                  cli::Overwrite overwrite) {
    return cli::NewDocument(each, own, template_path, out, fields, overwrite);
  };
  options.common = args.common;
  options.dry_run = args.dry_run;
  // The bar is drawn only on a terminal; with standard error redirected to a file or pipe it stays
  // off, and any verbosity other than normal turns it off as well.
  options.progress_bar =
      args.common.verbosity == cli::Verbosity::kNormal && ::isatty(STDERR_FILENO) == 1;
  options.stop_signal = cli::StopSignal;
  return cli::Batch(
      [stale_locks = StaleLocksOf(args), office = args.office] {
        // Each call makes a separate provider. Both settings are captured by value, so the factory
        // does not depend on the lifetime of args.
        return cli::MakeProvider(cli::ProviderUse::kBatch, stale_locks, office);
      },
      table, args.file, options, std::cout, std::cerr);
}

// Declares the whole command line, parses it, answers help, and only then builds the table and the
// provider and runs the chosen command. Returns the process exit code. Options must be declared
// before parse, and their target variables must outlive it.
int Run(int argc, char** argv) {
  CLI::App app{"titlepage-cli: титульные данные дипломного проекта в документе Word"};
  cli::UseRussianHelp(app);
  app.set_version_flag("--version", cli::kVersionText, "показать версию и выйти");
  // Exactly one subcommand: none at all is a parse error, handled with the others below.
  app.require_subcommand(1);
  app.footer("Справка по команде: titlepage-cli КОМАНДА --help; подробно: man titlepage-cli");
  Arguments args;
  // The parser fills a plain string, which becomes the enum value after parsing.
  std::string office = "auto";
  app.add_option("--office", office,
                 "LibreOffice: auto (для .doc/.dot), never (только свой обработчик), always")
      ->check(CLI::IsMember({"auto", "never", "always"}))
      ->type_name("РЕЖИМ");

  // Every document command gets the same args.common, so the shared options land in one place
  // whichever command is chosen.
  CLI::App* show =
      cli::AddCommand(app, "show", "Показать 30 свойств документа, не меняя файл", args.common);
  show->add_option("ФАЙЛ", args.file, "документ .docx, .docm, .dotx или .dotm")->required();
  show->footer("Пример: titlepage-cli show examples/diploma.docx");

  CLI::App* set = cli::AddCommand(
      app, "set", "Записать поля, как кнопка «Сохранить»: 30 свойств, обновление полей, сохранение",
      args.common);
  set->add_option("ФАЙЛ", args.file, "документ")->required();
  set->add_option("КЛЮЧ=ЗНАЧЕНИЕ", args.assignments, "значения полей по их ключам");
  set->add_flag(cli::kIgnoreLockOption, args.ignore_lock, kIgnoreLockHelp);
  set->footer("Пример: titlepage-cli set копия.docx студ=\"иванов иван иванович\" уч-ном=7");

  CLI::App* make =
      cli::AddCommand(app, "new", "Создать документ из шаблона и записать поля", args.common);
  make->add_option("ШАБЛОН", args.template_path, "шаблон .dotx или .dotm")->required();
  make->add_option("НОВЫЙ", args.out, "новый документ .docx")->required();
  make->add_option("КЛЮЧ=ЗНАЧЕНИЕ", args.assignments, "значения полей по их ключам");
  make->add_flag("--force", args.force, "заменить существующий файл НОВЫЙ");
  make->add_flag(cli::kIgnoreLockOption, args.ignore_lock, kIgnoreLockHelp);
  make->footer(
      "Пример: titlepage-cli new examples/diploma-template.dotx петров.docx студ=\"петров пётр\"");

  CLI::App* batch = cli::AddCommand(
      app, "batch", "Записать поля в документы по таблице (CSV, .xlsx, .ods)", args.common);
  // The table goes into args.file, the field the other commands use for their document.
  batch
      ->add_option("ТАБЛИЦА", args.file,
                   "таблица: столбец «файл» и столбцы ключей; - — стандартный ввод")
      ->required();
  // The validator is copied so that its description can be blanked for this option's help alone;
  // the check itself still rejects zero and negative numbers.
  batch->add_option("--jobs", args.jobs, "число параллельных потоков (по умолчанию — ядра)")
      ->check(CLI::Validator(CLI::PositiveNumber).description(""))
      ->type_name("N");
  batch->add_option("--template", args.template_path, "создавать файлы строк из этого шаблона")
      ->type_name("ШАБЛОН");
  batch
      ->add_option("--name", args.name_pattern,
                   "имена файлов из значений строки: \"{студ-ф} {студ-и}{студ-о}.docx\"")
      ->type_name("ОБРАЗЕЦ");
  batch->add_flag("--force", args.force, "заменять существующие файлы (с --template)");
  batch->add_flag(cli::kIgnoreLockOption, args.ignore_lock, kIgnoreLockHelp);
  batch->add_flag("--dry-run", args.dry_run,
                  "только сказать, что сделала бы каждая строка; ничего не записывать");
  batch->footer(
      "Пример: titlepage-cli batch группа.csv --template шаблон.dotx \\\n"
      "          --name \"{студ-ф} {студ-и}{студ-о}.docx\"\n"
      "группа.csv:\n  файл;студ;уч-ном\n  иванов.docx;иванов иван иванович;1");

  CLI::App* audit = cli::AddCommand(
      app, "fields", "Показать, что показывает каждое поле документа и какие ключи не показаны",
      args.common);
  audit->add_option("ФАЙЛ", args.file, "документ .docx, .docm, .dotx или .dotm")->required();
  audit->footer("Пример: titlepage-cli fields examples/diploma.docx");

  CLI::App* map = cli::AddCommand(
      app, "map", "Карта свойств шаблона: предложить, проверить по полям, сохранить в документе",
      args.common);
  // These names must match those MapActionNamed knows, because its result is dereferenced without
  // a test when the command runs.
  map->add_option("ДЕЙСТВИЕ", args.map_action, "suggest, check или attach")
      ->required()
      ->check(CLI::IsMember({"suggest", "check", "attach"}));
  map->add_option("ФАЙЛ", args.file, "документ или шаблон")->required();
  map->add_option("КАРТА", args.map_file, "файл карты .toml (check — необязательно, attach)");
  map->footer(
      "Пример: titlepage-cli map suggest шаблон.dotx > ~/.config/titlepage/maps/кафедра.toml");

  CLI::App* spell = cli::AddCommand(app, "spell", "Проверить орфографию текста", args.common);
  // A list, so that text typed without quotes arrives as several words and is joined again later.
  spell->add_option("ТЕКСТ", args.words, "текст; без него или «-» читается стандартный ввод");
  spell->footer("Пример: titlepage-cli spell \"Разроботка информационой системы\"");

  std::string help_topic;
  CLI::App* help = cli::AddHelpCommand(app, help_topic);

  // The parser also throws for --help and --version, so this handler serves ordinary exits as well
  // as mistakes.
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // The output format is looked up in the raw arguments, because a parse that stopped early may
    // not have filled args.common.
    return cli::ExitAfterParseError(
        app, error, cli::AsksForJson(argc, argv) ? cli::Output::kJson : cli::Output::kText,
        std::cout, std::cerr);
  }

  // Answered before any provider is made, so help does not depend on a document handler.
  if (help->parsed()) {
    return cli::PrintHelp(app, help_topic,
                          cli::AsksForJson(argc, argv) ? cli::Output::kJson : cli::Output::kText,
                          std::cout, std::cerr);
  }
  // The membership check has left three possible words, so the last branch stands for "auto".
  args.office = office == "never"    ? word::OfficeUse::kNever
                : office == "always" ? word::OfficeUse::kAlways
                                     : word::OfficeUse::kAuto;
  props::PropertyTable table = props::BuildPropertyTable();
  // show and the suggest and check actions of map leave the document unsaved and ask for kReading.
  // Map attach saves it, so it gets kOneDocument together with the remaining commands. A new map
  // action that writes must be kept out of the reading case.
  const std::unique_ptr<word::Provider> provider =
      cli::MakeProvider(show->parsed() || (map->parsed() && args.map_action != "attach")
                            ? cli::ProviderUse::kReading
                            : cli::ProviderUse::kOneDocument,
                        StaleLocksOf(args), args.office);
  // This value survives in one case: spell, when standard input yields no text.
  int exit_code = cli::kExitUsage;
  if (show->parsed()) {
    exit_code = cli::Show(*provider, table, args.file, args.common, std::cout, std::cerr,
                          cli::OpenElsewhereThan);
  } else if (set->parsed()) {
    // SyncFolder is handed in rather than called here, so the command itself decides when its
    // folder is synced.
    exit_code = cli::Set(*provider, table, args.file, args.assignments, args.common, std::cout,
                         std::cerr, cli::SyncFolder);
  } else if (audit->parsed()) {
    exit_code = cli::Fields(*provider, table, args.file, args.common, std::cout, std::cerr);
  } else if (make->parsed()) {
    exit_code = RunNew(*provider, table, args);
  } else if (batch->parsed()) {
    exit_code = RunBatch(table, args);
  } else if (map->parsed()) {
    exit_code = cli::Map(*provider, table, *cli::MapActionNamed(args.map_action), args.file,
                         args.map_file, args.common, std::cout, std::cerr, cli::SyncFolder);
  } else if (spell->parsed()) {
    // No words, or a single "-", means standard input. A "-" among other words is ordinary text:
    // {"a", "-"} is checked as "a -".
    const bool from_input = args.words.empty() || args.words == std::vector<std::string>{"-"};
    const std::optional<std::string> text =
        from_input ? cli::ReadStandardInput() : Joined(args.words);
    if (text) exit_code = cli::Spell(*provider, *text, args.common, std::cout, std::cerr);
  }
  // A signal during a one-document command let it finish; the exit code still tells.
  if (const int signal_number = cli::StopSignal(); signal_number != 0) {
    // Replaces whatever the command returned, success included, and applies to batch too.
    return cli::ExitCodeAfterSignal(signal_number);
  }
  return exit_code;
}

}  // namespace

// Output checking and signal handling are set up before Run, so they cover parsing and help as
// well. Run's exit code passes through FinishStandardOutput, whose result is what the process
// returns.
int main(int argc, char** argv) {
  cli::UseCheckedStandardOutput();
  cli::InstallStopSignals();
  try {
    return cli::FinishStandardOutput(Run(argc, argv), std::cerr);
  } catch (const std::exception& fault) {
    // An exception that escapes a command ends as kExitFailed with a message instead of
    // terminating the process; the second handler covers thrown types that carry no text.
    std::cerr << "titlepage-cli: внутренняя ошибка: " << fault.what() << "\n";
  } catch (...) {
    std::cerr << "titlepage-cli: внутренняя ошибка\n";
  }
  return cli::kExitFailed;
}
