#include "cli/BatchPlan.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <variant>

#include "cli/Commands.h"
#include "cli/NamePattern.h"
#include "cli/PathIdentity.h"
#include "props/Keys.h"
#include "props/StoreProps.h"
#include "text/Ascii.h"

namespace cli {

namespace fs = std::filesystem;

word::Error TableError(std::string text) { return {kTableErrorNumber, std::move(text)}; }
word::Error RowError(int line, std::string text) {
  return {kRowErrorNumber, "строка " + std::to_string(line) + ": " + std::move(text)};
}

namespace {

struct Columns {
  int file = -1;
  std::map<std::size_t, int> fields;  // column → field index
};

std::variant<Columns, word::Error> ReadHeader(const std::vector<std::string>& header,
                                              const props::PropertyTable& table, Plan& plan) {
  Columns columns;
  std::map<int, std::size_t> first_of_field;
  std::string unknown;
  for (std::size_t c = 0; c < header.size(); ++c) {
    const std::string key = props::KeyForm(header[c]);
    if (key.empty()) continue;
    if (key == props::KeyForm(kFileColumn)) {
      if (columns.file >= 0) return TableError("столбец «файл» в заголовке дважды");
      columns.file = static_cast<int>(c);
      continue;
    }
    const int index = props::TypedKeyIndex(header[c], table);
    if (!props::IsEditableKey(index)) {
      unknown += (unknown.empty() ? "«" : ", «") + text::Trim(header[c]) + "»";
      plan.ignored_columns.push_back(text::Trim(header[c]));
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

// The values of a row's key columns, trimmed as the window trims, empty cells left out.
Assignments RowAssignments(const tables::CsvRow& row, const Columns& columns,
                           const props::PropertyTable& table) {
  std::vector<std::string> assignments;
  for (const auto& [c, index] : columns.fields) {
    const std::string cell = c < row.cells.size() ? text::Trim(row.cells[c]) : std::string();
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
  const std::string file = text::Trim(row.cells[static_cast<std::size_t>(columns.file)]);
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
  const ResolvedPath resolved = ResolvePath(*path);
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

}  // namespace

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
    plan.warnings.emplace_back("столбец «файл» не используется: имена файлов даёт --name");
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

}  // namespace cli
