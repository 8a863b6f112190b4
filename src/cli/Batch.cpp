/*
 * Carries a table through to per-row results, a summary and an exit code. Batch checks the name
 * pattern and template, reads the whole table into a Source, and has MakePlan turn it into jobs;
 * the plan then goes either to DryRun or to RunJobs. Problems with the options or the table end
 * the command before any row starts, while a bad row travels on as a job holding its own error.
 * Per-row results that succeed go to out, and the stop signal is polled both during reading and
 * after the run.
 */
#include "cli/Batch.h"

#include <filesystem>
#include <optional>
#include <ostream>
#include <system_error>

#include "cli/BatchPlan.h"
#include "cli/BatchRunner.h"
#include "cli/NamePattern.h"
#include "cli/Progress.h"
#include "cli/Signals.h"
#include "cli/StandardOutput.h"
#include "tables/TableFile.h"
#include "word/Errors.h"

namespace cli {
namespace {

namespace fs = std::filesystem;

// The rows may be used only when table.error is empty; name is set either way, so a refusal can
// cite it.
struct Source {
  tables::Table table;
  std::string name;  // for messages: the file, or «стандартный ввод»
  fs::path folder;   // where the «файл» column's paths start
};

// What the header of a table may name: «файл» and the keys of the editable fields.
tables::ReadOptions TableReadOptions(const props::PropertyTable& table) {
  tables::ReadOptions read;
  read.column_names.emplace_back(kFileColumn);
  // Starts at 1, so the field with index 0 is not offered as a column name.
  for (int i = 1; i < props::kFieldCount; ++i) {
    read.column_names.push_back(table.PropNames[static_cast<std::size_t>(i)]);
  }
  return read;
}

// Reports failure through source.table.error instead of a separate result, so the caller must test
// that before planning.
Source ReadSource(const std::string& table_path, const BatchOptions& options,
                  const props::PropertyTable& table) {
  Source source;
  const tables::ReadOptions read_options = TableReadOptions(table);
  const tables::StopRequested stopping = [&options] { return options.stop_signal() != 0; };
  tables::TableBytes bytes;
  if (table_path == "-") {
    // The folder stays empty here, so a cell "a/b.docx" is used as it stands, relative to the
    // current folder.
    source.name = "стандартный ввод";
    bytes = tables::ReadTableDescriptor(options.standard_input, read_options.limits.max_bytes,
                                        stopping);
  } else {
    source.name = table_path;
    // For "lists/spring.csv" the folder is "lists", and a cell "a.docx" leads to "lists/a.docx".
    source.folder = fs::path(table_path).parent_path();
    bytes = tables::ReadTableFile(table_path, read_options.limits.max_bytes, stopping);
    if (bytes.open_error != 0) {
      // The fallback text covers a file that could not be opened though MissingFileProblem finds
      // nothing to say. The path prefix is then cut off, with 2 for the ": ", because Refuse puts
      // the name in front again and it would be printed twice.
      source.table.error = MissingFileProblem(table_path).value_or(table_path + ": не читается");
      if (source.table.error.starts_with(table_path + ": ")) {
        source.table.error.erase(0, table_path.size() + 2);
      }
      return source;
    }
  }
  // A stopped read leaves before parsing, so a partly read table never becomes a plan.
  if (bytes.stopped) {
    source.table.error = "таблица не прочитана: остановлено";
    return source;
  }
  if (!bytes.error.empty()) {
    source.table.error = std::move(bytes.error);
    return source;
  }
  source.table = tables::ReadTable(std::move(bytes.bytes), read_options);
  return source;
}

// run.done includes the failed rows, hence the subtractions: with total 10, done 7 and failed 2,
// the summary says 5 succeeded, 2 failed and 3 not run.
Json SummaryJson(const RunCounts& run, std::size_t total, const Source& source, const Plan& plan,
                 int stop_signal) {
  Json summary;
  summary["total"] = total;
  summary["succeeded"] = run.done - run.failed;
  summary["failed"] = run.failed;
  summary["not_run"] = total - run.done;
  summary["seconds"] = run.seconds;
  summary["jobs"] = run.workers;
  // A signal takes precedence over a closed output; null means that neither cut the run short.
  summary["stopped_by"] = stop_signal != 0    ? Json(SignalName(stop_signal))
                          : run.output_closed ? Json("output closed")
                                              : Json(nullptr);
  bool escaped = false;
  summary["table"] = Json{{"name", ValidUtf8(source.name, escaped)},
                          {"format", source.table.format},
                          {"ignored_columns", plan.ignored_columns}};
  return Json{{"summary", summary}};
}

// A stopped run reports how far it got; a run that was not stopped reports its time and rate
// instead.
std::string SummaryText(const RunCounts& run, std::size_t total, int stop_signal,
                        const std::ostream& out) {
  const std::size_t done = run.done;
  const std::string counts =
      "успешно " + std::to_string(done - run.failed) + ", ошибок " + std::to_string(run.failed);
  if (stop_signal != 0 || run.output_closed) {
    const std::string why = stop_signal != 0 ? "Остановлено по " + SignalName(stop_signal)
                                             : OutputStopReason(out) + ": остановлено";
    return why + " после строк в работе: выполнено " + std::to_string(done) + " из " +
           std::to_string(total) + " (" + counts + "), не начато " + std::to_string(total - done);
  }
  const double seconds = run.seconds;
  // Guards against dividing by zero seconds. The cast below drops the fraction: 50 documents in 4
  // seconds give 12.5, shown as 12.
  const double rate = seconds > 0 ? static_cast<double>(total) / seconds : 0;
  return "Готово: документов " + std::to_string(total) + ", " + counts + ", за " +
         Duration(seconds) + " (" + std::to_string(static_cast<long>(rate)) + " док/с, потоков " +
         std::to_string(run.workers) + ")";
}

// What --dry-run prints: for each row what it would do, or why it would fail; nothing is
// written, no folder made. Returns 0 when every row would run, 1 otherwise.
int DryRun(const Plan& plan, const props::PropertyTable& table, const BatchOptions& options,
           std::ostream& out, std::ostream& err) {
  const bool json = options.common.output == Output::kJson;
  const bool quiet = options.common.verbosity == Verbosity::kQuiet;
  std::size_t failing = 0;
  for (const Job& job : plan.jobs) {
    // Starts from the error found while planning; the disk checks below run only when there is
    // none, so the first reason is the one shown.
    std::optional<word::Error> error = job.error;
    std::string action = "set";
    std::error_code ignored;
    // The error_code overload does not throw on a path that cannot be examined; such a path counts
    // as not existing.
    const bool exists = fs::exists(job.work_path, ignored);
    if (!error && options.template_path) {
      action = exists ? "replace" : "create";
      // An existing file is a failure only under kNever; otherwise the action stays "replace".
      if (exists && options.overwrite == Overwrite::kNever) {
        error =
            RowError(job.line, job.shown_path + ": файл уже существует (--force, чтобы заменить)");
      }
    } else if (!error) {
      // Without a template the row edits a document in place, so the file has to be there already.
      if (const std::optional<std::string> problem = MissingFileProblem(job.work_path)) {
        // The problem text begins with work_path; cutting that many characters lets the user see
        // the path as they named it.
        error = RowError(job.line, job.shown_path + problem->substr(job.work_path.size()));
      }
    }
    if (error) ++failing;
    std::string keys;
    Json fields = Json::object();
    for (const auto& [index, value] : job.fields) {
      const std::string& key = table.PropNames[static_cast<std::size_t>(index)];
      keys += (keys.empty() ? "" : ", ") + key;
      bool escaped = false;
      fields[key] = ValidUtf8(value, escaped);
    }
    if (json) {
      // Quiet mode drops the rows that would succeed but still prints each failing one.
      if (quiet && !error) continue;
      Json object{{"line", job.line}};
      object.update(DocumentJson(job.shown_path, !error));
      if (error) {
        object["error"] = ErrorJson(*error);
      } else {
        object["action"] = action;
        object["fields"] = std::move(fields);
      }
      (void)WriteJsonLine(out, object);
    } else if (error) {
      (void)WriteLine(err, error->description);
    } else if (!quiet) {
      const std::string what = action == "create" ? "будет создан из шаблона"
                               : action == "replace" ? "будет заменён новым из шаблона"
                                                     : "будет записан";
      (void)WriteLine(out, "строка " + std::to_string(job.line) + ": " + job.shown_path + ": " +
                               what +
                               (keys.empty() ? ", значения документа прежние" : ", поля: " + keys));
    }
  }
  const std::size_t total = plan.jobs.size();
  // The JSON summary is written even in quiet mode, whereas the text one is then kept for runs
  // with a failing row.
  if (json) {
    (void)WriteJsonLine(out, Json{{"summary", Json{{"dry_run", true},
                                                   {"total", total},
                                                   {"would_succeed", total - failing},
                                                   {"would_fail", failing}}}});
  } else if (!quiet || failing > 0) {
    (void)WriteLine(err, "Проверка без записи: строк " + std::to_string(total) +
                             ", будут выполнены " + std::to_string(total - failing) +
                             ", с ошибкой " + std::to_string(failing) + "; ничего не записано");
  }
  return failing == 0 ? kExitOk : kExitFailed;
}

// Refuses the table as a whole: puts its name before the description in a copy of the error and
// returns the usage exit code.
int Refuse(const BatchOptions& options, std::ostream& out, std::ostream& err,
           const std::string& name, const word::Error& error) {
  word::Error named = error;
  named.description = name + ": " + error.description;
  return ReportFailure(options.common, out, err, "", named, named.description, kExitUsage);
}

}  // namespace

int Batch(const ProviderFactory& make_provider, const props::PropertyTable& table,
          const std::string& table_path, const BatchOptions& options, std::ostream& out,
          std::ostream& err) {
  // Tries the pattern on empty values before the table is read. Only a usage error, a fault of the
  // pattern itself, ends the batch here; any other failure may come from the empty values and is
  // left to the rows.
  if (options.name_pattern) {
    const std::array<std::string, props::kPropCount> probe;
    word::Result<std::string> checked = NameFromPattern(*options.name_pattern, probe, table);
    if (!checked && checked.error().number == kUsageErrorNumber) {
      return ReportFailure(options.common, out, err, "", checked.error(),
                           checked.error().description, kExitUsage);
    }
  }
  // Checked once here, since a missing template would fail the rows one by one.
  if (options.template_path) {
    if (const std::optional<std::string> problem = MissingFileProblem(*options.template_path)) {
      return ReportFailure(options.common, out, err, "",
                           {word::Number(word::ErrorCode::kFileNotFound), *problem},
                           *problem + " (шаблон)", kExitUsage);
    }
  }
  const Source source = ReadSource(table_path, options, table);
  // Tested before the table's error, because a stopped read also sets one and would otherwise exit
  // as an unusable table.
  if (options.stop_signal() != 0) return ExitCodeAfterSignal(options.stop_signal());
  if (!source.table.error.empty()) {
    return Refuse(options, out, err, source.name, TableError(source.table.error));
  }
  // Relies on the error check above: MakePlan takes the first row as the header without testing
  // that there is one.
  const Plan plan = MakePlan(source.table, table, source.folder, options);
  if (plan.error) return Refuse(options, out, err, source.name, *plan.error);
  const bool quiet = options.common.verbosity == Verbosity::kQuiet;
  // The heading and warnings go to err, so out can be piped on as results alone.
  if (!quiet) {
    (void)WriteLine(err, source.name + ": " + source.table.format + ", строк " +
                             std::to_string(plan.jobs.size()));
    for (const std::string& warning : plan.warnings) {
      (void)WriteLine(err, "titlepage-cli: " + source.name + ": " + warning);
    }
  }

  // Placed after planning, so a preview reports the same row errors as a real run, and before
  // make_provider is passed on, so no provider is made.
  if (options.dry_run) return DryRun(plan, table, options, out, err);

  const RunCounts run = RunJobs(make_provider, table, plan, options, out, err);

  const std::size_t total = plan.jobs.size();
  // Read once, so the summary and the exit code agree even if a signal arrives in between.
  const int stop_signal = options.stop_signal();
  const bool complete = stop_signal == 0 && !run.output_closed;
  if (options.common.output == Output::kJson && !run.output_closed) {
    (void)WriteJsonLine(out, SummaryJson(run, total, source, plan, stop_signal));
  }
  // A JSON run that was cut short gets the text line on err as well, which is the only summary
  // left when out has closed.
  if (options.common.output == Output::kText || !complete) {
    if (!quiet || run.failed > 0 || !complete) {
      (void)WriteLine(err, SummaryText(run, total, stop_signal, out));
    }
  }
  // The signal decides the exit code even when rows failed; a closed output alone gives
  // kExitFailed, though no row failed.
  if (stop_signal != 0) return ExitCodeAfterSignal(stop_signal);
  return run.failed == 0 && complete ? kExitOk : kExitFailed;
}

}  // namespace cli
