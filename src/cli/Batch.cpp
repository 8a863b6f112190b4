#include "cli/Batch.h"

#include <atomic>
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
#include <thread>
#include <vector>

#include "cli/Csv.h"
#include "cli/Json.h"

namespace cli {
namespace {

constexpr std::string_view kFileColumn = "файл";

// One row of work, checked before anything runs.
struct Job {
  int line = 0;
  std::string path;
  std::map<int, std::string> fields;
  std::string error;  // a bad value: the row fails without touching its document
};

struct Plan {
  std::vector<Job> jobs;
  std::string error;  // the whole table is refused
};

std::string ReadFile(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": не удаётся прочитать таблицу";
    return {};
  }
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

Plan MakePlan(const CsvTable& csv, const props::PropertyTable& table,
              const std::filesystem::path& folder) {
  Plan plan;
  const std::vector<std::string>& header = csv.rows.front().cells;
  int file_column = -1;
  for (std::size_t i = 0; i < header.size(); ++i) {
    if (header[i] == kFileColumn) file_column = static_cast<int>(i);
  }
  if (file_column < 0) {
    plan.error = "в заголовке таблицы нет столбца «файл»";
    return plan;
  }
  for (std::size_t i = 0; i < header.size(); ++i) {
    if (static_cast<int>(i) == file_column) continue;
    const Assignments probe = ParseAssignments({header[i] + "="}, table);
    if (!probe.error.empty()) {
      plan.error = "заголовок таблицы: " + probe.error;
      return plan;
    }
  }

  std::map<std::string, int> seen;
  for (std::size_t r = 1; r < csv.rows.size(); ++r) {
    const CsvRow& row = csv.rows[r];
    Job job;
    job.line = row.line;
    const std::string& file = row.cells[static_cast<std::size_t>(file_column)];
    if (file.empty()) {
      plan.error = "строка " + std::to_string(row.line) + ": пустой «файл»";
      return plan;
    }
    const std::filesystem::path path = folder / file;
    job.path = path.lexically_normal().string();
    const std::string identity = std::filesystem::weakly_canonical(path).string();
    if (const auto [it, fresh] = seen.emplace(identity, row.line); !fresh) {
      plan.error = "строки " + std::to_string(it->second) + " и " + std::to_string(row.line) +
                   " относятся к одному файлу " + job.path;
      return plan;
    }
    std::vector<std::string> assignments;
    for (std::size_t c = 0; c < row.cells.size(); ++c) {
      if (static_cast<int>(c) == file_column || row.cells[c].empty()) continue;
      assignments.push_back(header[c] + "=" + row.cells[c]);
    }
    Assignments parsed = ParseAssignments(assignments, table);
    job.fields = std::move(parsed.by_index);
    job.error = std::move(parsed.error);
    plan.jobs.push_back(std::move(job));
  }
  return plan;
}

std::string Duration(double seconds) {
  std::ostringstream text;
  if (seconds < 60) {
    text << static_cast<int>(std::ceil(seconds)) << " с";
  } else {
    text << static_cast<int>(seconds / 60) << " мин " << static_cast<int>(seconds) % 60 << " с";
  }
  return text.str();
}

// Draws the live bar on a terminal, or nothing.
class Progress {
 public:
  Progress(std::ostream& err, std::size_t total, bool enabled)
      : err_(err), total_(total), enabled_(enabled), start_(Clock::now()) {}

  void Draw(std::size_t done, std::size_t failed) {
    if (!enabled_) return;
    constexpr std::size_t kWidth = 30;
    const double elapsed = Seconds();
    const double rate = elapsed > 0 ? static_cast<double>(done) / elapsed : 0;
    const std::size_t filled = total_ == 0 ? kWidth : done * kWidth / total_;
    std::string bar;
    for (std::size_t i = 0; i < kWidth; ++i) bar += i < filled ? "█" : "░";
    err_ << "\r" << bar << " " << done << "/" << total_ << "  ошибок: " << failed << "  "
         << static_cast<long>(rate) << " док/с";
    if (rate > 0 && done < total_) {
      err_ << "  осталось " << Duration(static_cast<double>(total_ - done) / rate);
    }
    err_ << "\x1b[K" << std::flush;  // erase what a longer earlier line left
  }
  void Finish() {
    if (enabled_) err_ << "\n";
  }
  double Seconds() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }

 private:
  using Clock = std::chrono::steady_clock;
  std::ostream& err_;
  std::size_t total_;
  bool enabled_;
  Clock::time_point start_;
};

}  // namespace

int Batch(const ProviderFactory& make_provider, const props::PropertyTable& table,
          const std::string& table_path, const BatchOptions& options, std::ostream& out,
          std::ostream& err) {
  std::string read_error;
  const std::string text = ReadFile(table_path, read_error);
  if (!read_error.empty()) {
    err << "titlepage-cli: " << read_error << "\n";
    return kExitUsage;
  }
  const CsvTable csv = ParseCsv(text);
  if (!csv.error.empty()) {
    err << "titlepage-cli: " << table_path << ": " << csv.error << "\n";
    return kExitUsage;
  }
  const std::filesystem::path folder = std::filesystem::path(table_path).parent_path();
  const Plan plan = MakePlan(csv, table, folder);
  if (!plan.error.empty()) {
    err << "titlepage-cli: " << table_path << ": " << plan.error << "\n";
    return kExitUsage;
  }

  const std::size_t total = plan.jobs.size();
  std::vector<SetOutcome> outcomes(total);
  std::atomic<std::size_t> next{0};
  std::mutex report_mutex;
  std::size_t done = 0;
  std::size_t failed = 0;
  Progress progress(err, total, options.progress_bar);
  progress.Draw(0, 0);

  auto report = [&](std::size_t index) {
    const std::lock_guard<std::mutex> lock(report_mutex);
    ++done;
    const SetOutcome& outcome = outcomes[index];
    if (!outcome.error.empty()) ++failed;
    if (options.progress_bar) {
      if (!outcome.error.empty()) {
        err << "\r\x1b[2Kстрока " << plan.jobs[index].line << ": " << outcome.error << "\n";
      }
      progress.Draw(done, failed);
    } else if (options.output == Output::kText) {
      if (outcome.error.empty()) {
        out << "строка " << plan.jobs[index].line << ": " << plan.jobs[index].path
            << ": сохранено, код " << outcome.code << "\n";
      } else {
        err << "строка " << plan.jobs[index].line << ": " << outcome.error << "\n";
      }
    }
  };

  auto work = [&] {
    std::unique_ptr<word::Provider> provider = make_provider();
    for (std::size_t index = next++; index < total; index = next++) {
      const Job& job = plan.jobs[index];
      if (!job.error.empty()) {
        outcomes[index] = SetOutcome{kExitUsage, "", 0, 0, job.error, std::nullopt};
      } else {
        props::PropertyTable own = table;  // each document its own values
        outcomes[index] = options.template_path
                              ? options.make_from_template(*provider, own, *options.template_path,
                                                           job.path, job.fields)
                              : StoreDocument(*provider, own, job.path, job.fields);
      }
      report(index);
    }
  };

  const int workers = std::max(1, std::min<int>(options.jobs, static_cast<int>(total)));
  std::vector<std::thread> threads;
  for (int i = 1; i < workers; ++i) threads.emplace_back(work);
  work();
  for (std::thread& thread : threads) thread.join();
  progress.Finish();

  const double seconds = progress.Seconds();
  if (options.output == Output::kJson) {
    out << "{\"rows\": [";
    for (std::size_t i = 0; i < total; ++i) {
      out << (i == 0 ? "" : ", ") << "{\"line\": " << plan.jobs[i].line
          << ", \"file\": " << JsonString(plan.jobs[i].path)
          << ", \"ok\": " << (outcomes[i].error.empty() ? "true" : "false");
      if (outcomes[i].error.empty()) {
        out << ", \"code\": " << JsonString(outcomes[i].code);
      } else {
        out << ", \"error\": " << JsonString(outcomes[i].error);
      }
      out << "}";
    }
    out << "], \"total\": " << total << ", \"failed\": " << failed << ", \"seconds\": " << seconds
        << "}\n";
  } else {
    const double rate = seconds > 0 ? static_cast<double>(total) / seconds : 0;
    err << "Готово: документов " << total << ", успешно " << total - failed << ", ошибок " << failed
        << ", за " << Duration(seconds) << " (" << static_cast<long>(rate) << " док/с, потоков "
        << workers << ")\n";
  }
  return failed == 0 ? kExitOk : kExitFailed;
}

}  // namespace cli
