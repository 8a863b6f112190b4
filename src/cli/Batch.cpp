#include "cli/Batch.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <ostream>
#include <set>
#include <sstream>
#include <system_error>
#include <thread>
#include <variant>
#include <vector>

#include "cli/NamePattern.h"
#include "cli/Progress.h"
#include "cli/Signals.h"
#include "cli/StandardOutput.h"
#include "io/FileSystem.h"
#include "props/StoreProps.h"
#include "props/Text.h"
#include "tables/Keys.h"
#include "tables/Table.h"
#include "tables/TableFile.h"
#include "word/Errors.h"

namespace cli {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kFileColumn = "файл";

// One row of work, checked before anything runs.
struct Job {
  int line = 0;
  std::string shown_path;  // as the user named it, for the output
  std::string work_path;   // its folder resolved: the path every check and the work use
  std::map<int, std::string> fields;
  std::optional<word::Error> error;  // the row fails without touching any document
};

struct Plan {
  std::vector<Job> jobs;
  std::vector<std::string> warnings;
  Json ignored_columns = Json::array();
  std::optional<word::Error> error;  // the whole table is refused
};

struct Columns {
  int file = -1;
  std::map<std::size_t, int> fields;  // column → field index
};

word::Error TableError(std::string text) { return {kTableErrorNumber, std::move(text)}; }
word::Error RowError(int line, std::string text) {
  return {kRowErrorNumber, "строка " + std::to_string(line) + ": " + std::move(text)};
}

std::string SystemReason(int error) {
  switch (error) {
    case ENAMETOOLONG:
      return "имя длиннее, чем допускает система";
    case EACCES:
    case EPERM:
      return "нет права записи";
    case EROFS:
      return "папка только для чтения";
    case ENOSPC:
      return "диск полон";
    case ENOTDIR:
      return "часть пути — не папка";
    case ELOOP:
      return "ссылки замкнуты в круг";
    default:
      return "код системы " + std::to_string(error);
  }
}

std::variant<Columns, word::Error> ReadHeader(const std::vector<std::string>& header,
                                              const props::PropertyTable& table, Plan& plan) {
  Columns columns;
  std::map<int, std::size_t> first_of_field;
  std::string unknown;
  for (std::size_t c = 0; c < header.size(); ++c) {
    const std::string key = tables::KeyForm(header[c]);
    if (key.empty()) continue;
    if (key == tables::KeyForm(kFileColumn)) {
      if (columns.file >= 0) return TableError("столбец «файл» в заголовке дважды");
      columns.file = static_cast<int>(c);
      continue;
    }
    int index = -1;
    for (int i = 1; i < props::kFieldCount; ++i) {
      if (tables::KeyForm(table.PropNames[static_cast<std::size_t>(i)]) == key) index = i;
    }
    if (index < 0) {
      unknown += (unknown.empty() ? "«" : ", «") + props::Trim(header[c]) + "»";
      plan.ignored_columns.push_back(props::Trim(header[c]));
      continue;
    }
    if (const auto [it, fresh] = first_of_field.emplace(index, c); !fresh) {
      return TableError("столбец «" + table.PropNames[static_cast<std::size_t>(index)] +
                        "» в заголовке дважды (столбцы " + std::to_string(it->second + 1) + " и " +
                        std::to_string(c + 1) + ")");
    }
    columns.fields[c] = index;
  }
  if (!unknown.empty()) {
    plan.warnings.push_back("столбцы не из ключей полей пропущены: " + unknown);
  }
  return columns;
}

// The path every check and the work use: the folder resolved (links and "..", as the system
// will follow them), the file name as given so that the engine follows a link to the document.
struct Resolved {
  std::string work_path;
  std::string identity;  // the same for two names of one file (hard links included)
  std::optional<std::string> problem;
};

Resolved Resolve(const fs::path& path) {
  Resolved resolved;
  const fs::path name = path.filename();
  if (name.empty() || name == "." || name == "..") {
    resolved.problem = "«" + path.string() + "» не имя файла";
    return resolved;
  }
  std::error_code error;
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  const fs::path real_folder = fs::weakly_canonical(folder, error);
  if (error) {
    resolved.problem = path.string() + ": " + SystemReason(error.value());
    return resolved;
  }
  resolved.work_path = (real_folder / name).string();
  engine::PosixFileSystem file_system;
  if (const auto key = engine::FileKeyOf(file_system, resolved.work_path)) {
    resolved.identity = "inode " + std::to_string(key->device) + ":" + std::to_string(key->inode);
  } else if (key.error() == ENAMETOOLONG) {
    resolved.problem = path.string() + ": " + SystemReason(ENAMETOOLONG);
  } else {
    resolved.identity = "path " + resolved.work_path;
  }
  return resolved;
}

// The values of a row's key columns, trimmed as the window trims, empty cells left out.
Assignments RowAssignments(const tables::CsvRow& row, const Columns& columns,
                           const props::PropertyTable& table) {
  std::vector<std::string> assignments;
  for (const auto& [c, index] : columns.fields) {
    const std::string cell = c < row.cells.size() ? props::Trim(row.cells[c]) : std::string();
    if (!cell.empty()) {
      assignments.push_back(table.PropNames[static_cast<std::size_t>(index)] + "=" + cell);
    }
  }
  return ParseAssignments(assignments, table);
}

// The path a row names: from the pattern over its values, or its «файл» cell.
[[nodiscard]] word::Result<fs::path> RowPath(const tables::CsvRow& row, const Job& job,
                                             const Columns& columns,
                                             const props::PropertyTable& table,
                                             const fs::path& folder, const BatchOptions& options) {
  if (options.name_pattern) {
    props::FieldTexts texts;
    for (const auto& [index, text] : job.fields) texts[static_cast<std::size_t>(index)] = text;
    word::Result<std::string> name =
        NameFromPattern(*options.name_pattern, props::ValuesFromFields(texts), table);
    if (!name) return word::Fail(name.error());
    return fs::path(*name);
  }
  const std::string file = props::Trim(row.cells[static_cast<std::size_t>(columns.file)]);
  if (file.empty()) return word::Fail(kRowErrorNumber, "пустой «файл»");
  return folder / file;
}

// A row checked on its own: its values and its file resolved. What needs the rows before it
// (another row naming the same document) comes after.
struct CheckedRow {
  Job job;
  std::string identity;                    // empty when the file could not be resolved
  std::optional<std::string> problem;      // of the row itself, found before the file's checks
  std::optional<std::string> new_problem;  // of the file made from the template
};

CheckedRow CheckRow(const tables::CsvRow& row, const Columns& columns,
                    const props::PropertyTable& table, const fs::path& folder,
                    const BatchOptions& options) {
  CheckedRow checked;
  Job& job = checked.job;
  job.line = row.line;
  Assignments parsed = RowAssignments(row, columns, table);
  job.fields = std::move(parsed.by_index);
  if (!parsed.error.empty()) checked.problem = parsed.error;

  const word::Result<fs::path> path = RowPath(row, job, columns, table, folder, options);
  if (!path) {
    job.error = RowError(row.line, checked.problem.value_or(path.error().description));
    return checked;
  }
  job.shown_path = path->lexically_normal().string();
  const Resolved resolved = Resolve(*path);
  job.work_path = resolved.work_path;
  if (!checked.problem && resolved.problem) checked.problem = resolved.problem;
  if (!resolved.problem) checked.identity = resolved.identity;
  if (!checked.problem && options.template_path) {
    checked.new_problem =
        NewOutputProblem(*options.template_path, job.work_path, FolderCheck::kWillCreate);
  }
  return checked;
}

// The row's job once the rows before it are known: no document named by an earlier row.
Job FinishRow(CheckedRow checked, std::map<std::string, int>& seen) {
  Job job = std::move(checked.job);
  if (job.error) return job;
  std::optional<std::string> problem = std::move(checked.problem);
  if (!checked.identity.empty()) {
    if (const auto [it, fresh] = seen.emplace(checked.identity, job.line); !fresh && !problem) {
      problem = job.shown_path + ": тот же документ, что в строке " + std::to_string(it->second);
    }
  }
  if (!problem) problem = std::move(checked.new_problem);
  if (problem) job.error = RowError(job.line, *problem);
  return job;
}

// Checks every row on its own, on up to jobs threads: resolving a row's file asks the disk
// several times, which a thousand rows would otherwise pay one after another before any work.
std::vector<CheckedRow> CheckRows(const tables::Table& csv, const Columns& columns,
                                  const props::PropertyTable& table, const fs::path& folder,
                                  const BatchOptions& options) {
  const std::size_t count = csv.rows.size() - 1;
  std::vector<CheckedRow> checked(count);
  std::atomic<std::size_t> next{0};
  const auto check = [&] {
    for (std::size_t r = next++; r < count; r = next++) {
      checked[r] = CheckRow(csv.rows[r + 1], columns, table, folder, options);
    }
  };
  constexpr std::size_t kRowsPerThread = 32;  // fewer rows are not worth a thread
  const std::size_t wanted = std::min<std::size_t>(
      static_cast<std::size_t>(std::max(1, options.jobs)), count / kRowsPerThread + 1);
  std::vector<std::thread> threads;
  for (std::size_t i = 1; i < wanted; ++i) {
    try {
      threads.emplace_back(check);
    } catch (const std::system_error&) {
      break;  // no more threads: the ones there are check the rest
    }
  }
  check();
  for (std::thread& thread : threads) thread.join();
  return checked;
}

Plan MakePlan(const tables::Table& csv, const props::PropertyTable& table, const fs::path& folder,
              const BatchOptions& options) {
  Plan plan;
  auto header = ReadHeader(csv.rows.front().cells, table, plan);
  if (auto* error = std::get_if<word::Error>(&header)) {
    plan.error = *error;
    return plan;
  }
  const Columns& columns = std::get<Columns>(header);
  if (options.name_pattern && columns.file >= 0) {
    plan.warnings.push_back("столбец «файл» не используется: имена файлов даёт --name");
  }
  if (!options.name_pattern && columns.file < 0) {
    plan.error = TableError(
        "в заголовке таблицы нет столбца «файл»; назовите файлы по шаблону: --name "
        "\"{студ-ф} {студ-и}{студ-о}.docx\"");
    return plan;
  }

  std::map<std::string, int> seen;  // identity → line of the first row that named it
  for (CheckedRow& checked : CheckRows(csv, columns, table, folder, options)) {
    plan.jobs.push_back(FinishRow(std::move(checked), seen));
  }
  return plan;
}

// Runs the jobs on worker threads and prints each result in row order as soon as the rows
// before it are done.
class Runner {
 public:
  Runner(const ProviderFactory& make_provider, const props::PropertyTable& table, const Plan& plan,
         const BatchOptions& options, std::ostream& out, std::ostream& err)
      : make_provider_(make_provider),
        table_(table),
        jobs_(plan.jobs),
        options_(options),
        out_(out),
        err_(err),
        outcomes_(plan.jobs.size()),
        progress_(err, plan.jobs.size(), options.progress_bar) {}

  void Run() {
    progress_.Draw(0, 0);
    const int wanted = std::max(1, std::min<int>(options_.jobs, static_cast<int>(jobs_.size())));
    std::vector<std::thread> threads;
    for (int i = 1; i < wanted; ++i) {
      try {
        threads.emplace_back([this] { Work(); });
      } catch (const std::system_error&) {
        break;  // the system gives no more threads: the ones we have do the work
      }
    }
    workers_ = static_cast<int>(threads.size()) + 1;
    if (workers_ < wanted && options_.common.verbosity == Verbosity::kNormal) {
      const std::lock_guard<std::mutex> lock(mutex_);
      progress_.Clear();
      (void)WriteLine(err_, "titlepage-cli: потоков запущено " + std::to_string(workers_) + " из " +
                                std::to_string(wanted) + ": система не даёт больше");
    }
    Work();
    for (std::thread& thread : threads) thread.join();
    progress_.Finish();
  }

  std::size_t done() const { return done_; }
  std::size_t failed() const { return failed_; }
  int workers() const { return workers_; }
  bool output_closed() const { return output_closed_; }
  int stop_signal() const { return options_.stop_signal(); }
  double seconds() const { return progress_.Seconds(); }

 private:
  bool Stopping() const { return output_closed_ || options_.stop_signal() != 0; }

  void Work() {
    std::unique_ptr<word::Provider> provider;
    while (!Stopping()) {
      const std::size_t index = next_++;
      if (index >= jobs_.size()) break;
      SetOutcome outcome;
      try {
        if (jobs_[index].error) {
          outcome = Failure(kExitUsage, *jobs_[index].error);
        } else {
          if (!provider) provider = make_provider_();
          outcome = RunJob(*provider, jobs_[index]);
        }
      } catch (const std::exception& fault) {
        outcome = Failure(kExitFailed,
                          {kInternalErrorNumber,
                           jobs_[index].shown_path + ": внутренняя ошибка: " + fault.what()});
      } catch (...) {
        outcome = Failure(kExitFailed,
                          {kInternalErrorNumber, jobs_[index].shown_path + ": внутренняя ошибка"});
      }
      if (jobs_[index].error || outcome.unchanged) {
        Complete(index, std::move(outcome));
      } else {
        AfterFolderSync(index, std::move(outcome));
      }
    }
    FinishFolderSyncs();
  }

  // A row that wrote its document is reported once its folder was synced after the save.
  // The rows saved while one worker syncs wait for its next sync, one for all of them, and
  // their workers go on with other rows meanwhile.
  void AfterFolderSync(std::size_t index, SetOutcome outcome) {
    std::string folder = FolderOfDocument(jobs_[index]);
    {
      const std::lock_guard<std::mutex> lock(sync_mutex_);
      unsynced_.push_back({index, std::move(outcome), std::move(folder)});
      if (syncing_) return;
      syncing_ = true;
    }
    SyncFolders();
  }

  // Syncs the folders of the rows waiting, reports them, and again while rows came meanwhile.
  void SyncFolders() {
    std::unique_lock<std::mutex> lock(sync_mutex_);
    while (!unsynced_.empty()) {
      std::vector<Unsynced> rows;
      rows.swap(unsynced_);
      lock.unlock();
      std::map<std::string, int> folders;
      for (const Unsynced& row : rows) folders.emplace(row.folder, 0);
      for (auto& [folder, error] : folders) error = options_.sync_folder(folder);
      for (Unsynced& row : rows) {
        // The document is new and whole, but a crash may still bring back the old one.
        if (const int error = folders[row.folder]; error != 0) {
          const std::string shown = jobs_[row.index].shown_path;
          row.outcome = Failure(kExitFailed, {word::Number(word::ErrorCode::kIoError),
                                              shown + ": " + FolderNotSynced(error)});
        }
        Complete(row.index, std::move(row.outcome));
      }
      lock.lock();
    }
    syncing_ = false;
    synced_.notify_all();
  }

  // Returns once no row waits for a sync.
  void FinishFolderSyncs() {
    std::unique_lock<std::mutex> lock(sync_mutex_);
    while (syncing_ || !unsynced_.empty()) {
      if (!syncing_) {
        syncing_ = true;
        lock.unlock();
        SyncFolders();
        lock.lock();
        continue;
      }
      synced_.wait(lock);
    }
  }

  // The folder the save renamed into: the document's own, links followed.
  static std::string FolderOfDocument(const Job& job) {
    engine::PosixFileSystem file_system;
    const engine::SysResult<std::string> real = file_system.RealPath(job.work_path);
    return engine::FolderOf(real ? *real : job.work_path);
  }

  static SetOutcome Failure(int exit_code, word::Error failure) {
    SetOutcome outcome;
    outcome.exit_code = exit_code;
    outcome.error = failure.description;
    outcome.failure = std::move(failure);
    return outcome;
  }

  SetOutcome RunJob(word::Provider& provider, const Job& job) {
    props::PropertyTable own = table_;  // each document its own values
    if (!options_.template_path) return StoreDocument(provider, own, job.work_path, job.fields);
    const fs::path folder = fs::path(job.work_path).parent_path();
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
      return Failure(kExitFailed,
                     {word::Number(word::ErrorCode::kIoError),
                      job.shown_path + ": папка не создана: " + SystemReason(error.value())});
    }
    return options_.make_from_template(provider, own, *options_.template_path, job.work_path,
                                       job.fields, options_.overwrite);
  }

  void Complete(std::size_t index, SetOutcome outcome) {
    const std::lock_guard<std::mutex> lock(mutex_);
    ++done_;
    if (!outcome.error.empty()) ++failed_;
    outcomes_[index] = std::move(outcome);
    progress_.Clear();
    while (next_to_print_ < outcomes_.size() && outcomes_[next_to_print_]) {
      Print(next_to_print_++);
    }
    progress_.Draw(done_, failed_);
  }

  void Print(std::size_t index) {
    if (output_closed_) return;
    const Job& job = jobs_[index];
    const SetOutcome& outcome = *outcomes_[index];
    const bool ok = outcome.error.empty();
    const bool quiet = options_.common.verbosity == Verbosity::kQuiet;
    std::string line = "строка " + std::to_string(job.line) + ": ";
    if (options_.common.output == Output::kJson) {
      if (quiet && ok) return;
      Json object;
      object["line"] = job.line;
      const Json document = OutcomeJson(job.shown_path, outcome);
      object.update(document);
      if (!WriteJsonLine(out_, object)) output_closed_ = true;
    } else if (ok) {
      if (quiet) return;
      line += job.shown_path + (outcome.unchanged ? ": без изменений, код " : ": сохранено, код ") +
              outcome.code;
      if (!WriteLine(out_, line)) output_closed_ = true;
    } else {
      // A row error already names its line; a document's error names the file.
      const bool names_line = outcome.error.starts_with(line);
      (void)WriteLine(err_, names_line ? outcome.error : line + outcome.error);
    }
  }

  const ProviderFactory& make_provider_;
  const props::PropertyTable& table_;
  const std::vector<Job>& jobs_;
  const BatchOptions& options_;
  std::ostream& out_;
  std::ostream& err_;
  std::vector<std::optional<SetOutcome>> outcomes_;
  Progress progress_;
  std::atomic<std::size_t> next_{0};
  std::atomic<bool> output_closed_{false};
  std::mutex mutex_;
  struct Unsynced {
    std::size_t index;
    SetOutcome outcome;
    std::string folder;  // to sync before the row is reported
  };
  std::mutex sync_mutex_;           // guards the three below
  std::vector<Unsynced> unsynced_;  // saved, their folders not synced since
  bool syncing_ = false;            // a worker syncs folders
  std::condition_variable synced_;
  std::size_t next_to_print_ = 0;
  std::size_t done_ = 0;
  std::size_t failed_ = 0;
  int workers_ = 1;
};

struct Source {
  tables::Table table;
  std::string name;  // for messages: the file, or «стандартный ввод»
  fs::path folder;   // where the «файл» column's paths start
};

// What the header of a table may name: «файл» and the keys of the editable fields.
tables::ReadOptions TableReadOptions(const props::PropertyTable& table) {
  tables::ReadOptions read;
  read.column_names.emplace_back(kFileColumn);
  for (int i = 1; i < props::kFieldCount; ++i) {
    read.column_names.push_back(table.PropNames[static_cast<std::size_t>(i)]);
  }
  return read;
}

Source ReadSource(const std::string& table_path, const BatchOptions& options,
                  const props::PropertyTable& table) {
  Source source;
  const tables::ReadOptions read_options = TableReadOptions(table);
  const tables::StopRequested stopping = [&options] { return options.stop_signal() != 0; };
  tables::TableBytes bytes;
  if (table_path == "-") {
    source.name = "стандартный ввод";
    bytes = tables::ReadTableDescriptor(options.standard_input, read_options.limits.max_bytes,
                                        stopping);
  } else {
    source.name = table_path;
    source.folder = fs::path(table_path).parent_path();
    bytes = tables::ReadTableFile(table_path, read_options.limits.max_bytes, stopping);
    if (bytes.open_error != 0) {
      source.table.error = MissingFileProblem(table_path).value_or(table_path + ": не читается");
      if (source.table.error.starts_with(table_path + ": ")) {
        source.table.error.erase(0, table_path.size() + 2);
      }
      return source;
    }
  }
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

Json SummaryJson(const Runner& runner, std::size_t total, const Source& source, const Plan& plan,
                 int stop_signal) {
  Json summary;
  summary["total"] = total;
  summary["succeeded"] = runner.done() - runner.failed();
  summary["failed"] = runner.failed();
  summary["not_run"] = total - runner.done();
  summary["seconds"] = runner.seconds();
  summary["jobs"] = runner.workers();
  summary["stopped_by"] = stop_signal != 0         ? Json(SignalName(stop_signal))
                          : runner.output_closed() ? Json("output closed")
                                                   : Json(nullptr);
  bool escaped = false;
  summary["table"] = Json{{"name", ValidUtf8(source.name, escaped)},
                          {"format", source.table.format},
                          {"ignored_columns", plan.ignored_columns}};
  return Json{{"summary", summary}};
}

std::string SummaryText(const Runner& runner, std::size_t total, int stop_signal,
                        const std::ostream& out) {
  const std::size_t done = runner.done();
  const std::string counts = "успешно " + std::to_string(done - runner.failed()) + ", ошибок " +
                             std::to_string(runner.failed());
  if (stop_signal != 0 || runner.output_closed()) {
    const std::string why = stop_signal != 0 ? "Остановлено по " + SignalName(stop_signal)
                                             : OutputStopReason(out) + ": остановлено";
    return why + " после строк в работе: выполнено " + std::to_string(done) + " из " +
           std::to_string(total) + " (" + counts + "), не начато " + std::to_string(total - done);
  }
  const double seconds = runner.seconds();
  const double rate = seconds > 0 ? static_cast<double>(total) / seconds : 0;
  return "Готово: документов " + std::to_string(total) + ", " + counts + ", за " +
         Duration(seconds) + " (" + std::to_string(static_cast<long>(rate)) + " док/с, потоков " +
         std::to_string(runner.workers()) + ")";
}

// What --dry-run prints: for each row what it would do, or why it would fail; nothing is
// written, no folder made. Returns 0 when every row would run, 1 otherwise.
int DryRun(const Plan& plan, const props::PropertyTable& table, const BatchOptions& options,
           std::ostream& out, std::ostream& err) {
  const bool json = options.common.output == Output::kJson;
  const bool quiet = options.common.verbosity == Verbosity::kQuiet;
  std::size_t failing = 0;
  for (const Job& job : plan.jobs) {
    std::optional<word::Error> error = job.error;
    std::string action = "set";
    std::error_code ignored;
    const bool exists = fs::exists(job.work_path, ignored);
    if (!error && options.template_path) {
      action = exists ? "replace" : "create";
      if (exists && options.overwrite == Overwrite::kNever) {
        error = RowError(job.line, job.shown_path + ": файл уже существует (--force, чтобы заменить)");
      }
    } else if (!error) {
      if (const std::optional<std::string> problem = MissingFileProblem(job.work_path)) {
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
      const std::string what =
          action == "create"    ? "будет создан из шаблона"
          : action == "replace" ? "будет заменён новым из шаблона"
                                : "будет записан";
      (void)WriteLine(out, "строка " + std::to_string(job.line) + ": " + job.shown_path + ": " +
                               what + (keys.empty() ? ", значения документа прежние"
                                                    : ", поля: " + keys));
    }
  }
  const std::size_t total = plan.jobs.size();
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

int Refuse(const BatchOptions& options, std::ostream& out, std::ostream& err,
           const std::string& name, const word::Error& error) {
  word::Error named = error;
  named.description = name + ": " + error.description;
  return ReportFailure(options.common, out, err, "", named, named.description, kExitUsage);
}

}  // namespace

std::string FolderNotSynced(int error) {
  return "сохранено, но папка не записана на диск: " + SystemReason(error);
}

int SyncFolder(const std::string& folder) {
  engine::PosixFileSystem file_system;
  const engine::SysResult<void> synced = file_system.FsyncFolder(folder);
  return synced ? 0 : synced.error();
}

int Batch(const ProviderFactory& make_provider, const props::PropertyTable& table,
          const std::string& table_path, const BatchOptions& options, std::ostream& out,
          std::ostream& err) {
  if (options.name_pattern) {
    const std::array<std::string, props::kPropCount> probe;
    word::Result<std::string> checked = NameFromPattern(*options.name_pattern, probe, table);
    if (!checked && checked.error().number == kUsageErrorNumber) {
      return ReportFailure(options.common, out, err, "", checked.error(),
                           checked.error().description, kExitUsage);
    }
  }
  if (options.template_path) {
    if (const std::optional<std::string> problem = MissingFileProblem(*options.template_path)) {
      return ReportFailure(options.common, out, err, "",
                           {word::Number(word::ErrorCode::kFileNotFound), *problem},
                           *problem + " (шаблон)", kExitUsage);
    }
  }
  const Source source = ReadSource(table_path, options, table);
  if (options.stop_signal() != 0) return ExitCodeAfterSignal(options.stop_signal());
  if (!source.table.error.empty()) {
    return Refuse(options, out, err, source.name, TableError(source.table.error));
  }
  const Plan plan = MakePlan(source.table, table, source.folder, options);
  if (plan.error) return Refuse(options, out, err, source.name, *plan.error);
  const bool quiet = options.common.verbosity == Verbosity::kQuiet;
  if (!quiet) {
    (void)WriteLine(err, source.name + ": " + source.table.format + ", строк " +
                             std::to_string(plan.jobs.size()));
    for (const std::string& warning : plan.warnings) {
      (void)WriteLine(err, "titlepage-cli: " + source.name + ": " + warning);
    }
  }

  if (options.dry_run) return DryRun(plan, table, options, out, err);

  Runner runner(make_provider, table, plan, options, out, err);
  runner.Run();

  const std::size_t total = plan.jobs.size();
  const int stop_signal = runner.stop_signal();
  const bool complete = stop_signal == 0 && !runner.output_closed();
  if (options.common.output == Output::kJson && !runner.output_closed()) {
    (void)WriteJsonLine(out, SummaryJson(runner, total, source, plan, stop_signal));
  }
  if (options.common.output == Output::kText || !complete) {
    if (!quiet || runner.failed() > 0 || !complete) {
      (void)WriteLine(err, SummaryText(runner, total, stop_signal, out));
    }
  }
  if (stop_signal != 0) return ExitCodeAfterSignal(stop_signal);
  return runner.failed() == 0 && complete ? kExitOk : kExitFailed;
}

}  // namespace cli
