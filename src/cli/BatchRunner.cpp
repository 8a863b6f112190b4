#include "cli/BatchRunner.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <system_error>
#include <thread>
#include <vector>

#include "cli/PathIdentity.h"
#include "cli/Progress.h"
#include "cli/Report.h"
#include "io/FileSystem.h"
#include "word/Errors.h"

namespace cli {
namespace {

namespace fs = std::filesystem;

// The folder syncs of a batch are made on a thread of their own, at most one this often while
// the workers save: each makes the renames of its moment durable at once, so that a batch of a
// thousand documents makes a few syncs instead of one for every few rows, and no worker waits
// for one. A row waits this long at most before its sync begins.
constexpr std::chrono::milliseconds kFolderSyncInterval{10};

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
    std::thread syncer;
    try {
      syncer = std::thread([this] { SyncWhileWorking(); });
      own_syncer_ = true;
    } catch (const std::system_error&) {
      // No thread to be had: each worker syncs after its saves, as many as it finds waiting.
    }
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
    if (syncer.joinable()) {
      {
        const std::lock_guard<std::mutex> lock(sync_mutex_);
        workers_done_ = true;
      }
      sync_wanted_.notify_one();
      syncer.join();
    }
    progress_.Finish();
  }

  std::size_t done() const { return done_; }
  std::size_t failed() const { return failed_; }
  int workers() const { return workers_; }
  bool output_closed() const { return output_closed_; }
  double seconds() const { return progress_.Seconds(); }

 private:
  struct Unsynced {
    std::size_t index;
    SetOutcome outcome;
    std::string folder;  // to sync before the row is reported
  };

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
    if (!own_syncer_) FinishFolderSyncs();
  }

  // A row that wrote its document is reported once its folder was synced after the save.
  // The syncing thread makes one sync for all the rows saved since its last; without it, the
  // rows saved while one worker syncs wait for its next sync, and their workers go on with
  // other rows meanwhile.
  void AfterFolderSync(std::size_t index, SetOutcome outcome) {
    std::string folder = FolderOfDocument(jobs_[index]);
    {
      const std::lock_guard<std::mutex> lock(sync_mutex_);
      unsynced_.push_back({index, std::move(outcome), std::move(folder)});
      if (own_syncer_) {
        sync_wanted_.notify_one();
        return;
      }
      if (syncing_) return;
      syncing_ = true;
    }
    SyncFolders();
  }

  // The syncing thread: syncs the folders of the rows waiting, no sooner than
  // kFolderSyncInterval after the sync before began while the workers save, at once after the
  // last of them stopped; returns when they stopped and no row waits.
  void SyncWhileWorking() {
    std::unique_lock<std::mutex> lock(sync_mutex_);
    auto last_began = std::chrono::steady_clock::now() - kFolderSyncInterval;
    while (true) {
      sync_wanted_.wait(lock, [this] { return !unsynced_.empty() || workers_done_; });
      if (unsynced_.empty()) return;
      sync_wanted_.wait_until(lock, last_began + kFolderSyncInterval,
                              [this] { return workers_done_; });
      last_began = std::chrono::steady_clock::now();
      std::vector<Unsynced> rows;
      rows.swap(unsynced_);
      lock.unlock();
      SyncAndReport(rows);
      lock.lock();
    }
  }

  // Syncs the folders of the rows waiting, reports them, and again while rows came meanwhile.
  void SyncFolders() {
    std::unique_lock<std::mutex> lock(sync_mutex_);
    while (!unsynced_.empty()) {
      std::vector<Unsynced> rows;
      rows.swap(unsynced_);
      lock.unlock();
      SyncAndReport(rows);
      lock.lock();
    }
    syncing_ = false;
    synced_.notify_all();
  }

  // Syncs each folder of rows once, a sync that begins after their renames, then reports them.
  void SyncAndReport(std::vector<Unsynced>& rows) {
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
  bool own_syncer_ = false;         // folders are synced on a thread of their own; set before
                                    // the workers start
  std::mutex sync_mutex_;           // guards the four below
  std::vector<Unsynced> unsynced_;  // saved, their folders not synced since
  bool syncing_ = false;            // a worker syncs folders (without a syncing thread)
  bool workers_done_ = false;       // every worker has stopped: the syncing thread ends
  std::condition_variable synced_;
  std::condition_variable sync_wanted_;  // wakes the syncing thread
  std::size_t next_to_print_ = 0;
  std::size_t done_ = 0;
  std::size_t failed_ = 0;
  int workers_ = 1;
};

}  // namespace

std::string FolderNotSynced(int error) {
  return "сохранено, но папка не записана на диск: " + SystemReason(error);
}

int SyncFolder(const std::string& folder) {
  engine::PosixFileSystem file_system;
  const engine::SysResult<void> synced = file_system.FsyncFolder(folder);
  return synced ? 0 : synced.error();
}

RunCounts RunJobs(const ProviderFactory& make_provider, const props::PropertyTable& table,
                  const Plan& plan, const BatchOptions& options, std::ostream& out,
                  std::ostream& err) {
  Runner runner(make_provider, table, plan, options, out, err);
  runner.Run();
  RunCounts counts;
  counts.done = runner.done();
  counts.failed = runner.failed();
  counts.workers = runner.workers();
  counts.output_closed = runner.output_closed();
  counts.seconds = runner.seconds();
  return counts;
}

}  // namespace cli
