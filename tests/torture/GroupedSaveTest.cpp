// Saves of many documents into one folder at once, as a batch makes them: the folder syncs of
// concurrent renames are shared, and a fault at any step of one document's save (its write,
// its fsync, the naming of its new file, its rename, the shared folder sync) leaves every
// document old or new, whole, reported as it is on disk, with nothing of ours left beside them.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "FaultInjectingFileSystem.h"
#include "HookedFileSystem.h"
#include "TortureSupport.h"
#include "cli/Batch.h"
#include "engine/EmbeddedProvider.h"
#include "props/PropertyTable.h"

namespace torture {
namespace {

using engine::FaultInjectingFileSystem;
using engine::FsStep;
using Clock = std::chrono::steady_clock;

// Calls of FsyncFolder from several threads, the first sync held until all have arrived.
struct SyncRun {
  struct Call {
    Clock::time_point entered;
    Clock::time_point returned;
    int error = 0;
  };
  std::vector<Call> calls;
  std::vector<Clock::time_point> sync_starts;  // of the syncs that reached the disk
  int late_error = 0;  // of one more call, made alone after the others returned
};

// Makes callers calls of FsyncFolder on one folder: the first alone, the others while its
// sync is held; fails_sync (2 for the one the later callers share) makes that sync fail with
// EIO, 0 none.
SyncRun SyncConcurrently(int callers, int fails_sync) {
  ScratchFolder folder("grouped-sync");
  auto hooked = std::make_shared<HookedFileSystem>();
  auto faulty = std::make_shared<FaultInjectingFileSystem>(hooked);
  if (fails_sync > 0) faulty->FailCall(FsStep::kFsyncFolder, fails_sync, EIO);

  SyncRun run;
  run.calls.resize(static_cast<std::size_t>(callers));
  std::mutex mutex;
  std::atomic<bool> release{false};
  hooked->before = [&](FsStep step, const std::string&) {
    if (step != FsStep::kFsyncFolder) return;
    std::size_t started = 0;
    {
      const std::lock_guard<std::mutex> lock(mutex);
      run.sync_starts.push_back(Clock::now());
      started = run.sync_starts.size();
    }
    while (started == 1 && !release) std::this_thread::yield();
  };
  std::atomic<int> entering{0};
  const auto call = [&](std::size_t index) {
    SyncRun::Call& mine = run.calls[index];
    ++entering;
    mine.entered = Clock::now();
    const engine::SysResult<void> synced = faulty->FsyncFolder(folder.path().string());
    mine.returned = Clock::now();
    if (!synced) mine.error = synced.error();
  };

  std::vector<std::thread> threads;
  threads.emplace_back(call, 0);
  while (faulty->Calls(FsStep::kFsyncFolder) == 0) std::this_thread::yield();
  for (int i = 1; i < callers; ++i) threads.emplace_back(call, static_cast<std::size_t>(i));
  // The later callers wait inside FsyncFolder while the first sync is held.
  while (entering < callers) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  release = true;
  for (std::thread& thread : threads) thread.join();
  if (const engine::SysResult<void> late = faulty->FsyncFolder(folder.path().string()); !late) {
    run.late_error = late.error();
  }
  return run;
}

TEST(FolderSyncGroupTest, EachCallReturnsAfterASyncThatBeganAfterIt) {
  constexpr int kCallers = 6;
  const SyncRun run = SyncConcurrently(kCallers, 0);
  for (const SyncRun::Call& call : run.calls) {
    EXPECT_EQ(call.error, 0);
    bool covered = false;
    for (const Clock::time_point started : run.sync_starts) {
      covered |= started >= call.entered && started <= call.returned;
    }
    EXPECT_TRUE(covered) << "a call returned without a sync that began after it";
  }
  // The first sync, held, one more for the five that came meanwhile, and the late call's.
  EXPECT_EQ(run.sync_starts.size(), 3u);
}

struct SyncFailureCase {
  const char* name;
  int fails_sync;             // which sync fails: 2 is the one the later callers share
  std::vector<int> expected;  // the error each caller hears, the first caller first
};

void PrintTo(const SyncFailureCase& c, std::ostream* out) { *out << c.name; }

class FolderSyncFailureTest : public testing::TestWithParam<SyncFailureCase> {};

TEST_P(FolderSyncFailureTest, AFailedSyncIsHeardByTheCallsItCoveredFirstOnly) {
  const SyncFailureCase& c = GetParam();
  const SyncRun run = SyncConcurrently(static_cast<int>(c.expected.size()), c.fails_sync);
  for (std::size_t i = 0; i < c.expected.size(); ++i) {
    EXPECT_EQ(run.calls[i].error, c.expected[i]) << "caller " << i;
  }
  EXPECT_EQ(run.late_error, 0) << "a call after the failed group has a sync of its own";
}

INSTANTIATE_TEST_SUITE_P(Syncs, FolderSyncFailureTest,
                         testing::Values(SyncFailureCase{"shared", 2, {0, EIO, EIO, EIO}},
                                         SyncFailureCase{"none", 0, {0, 0, 0, 0}}),
                         [](const testing::TestParamInfo<SyncFailureCase>& row) {
                           return row.param.name;
                         });

// A batch over documents of one folder, its saves on several threads through one file system
// that fails where the case says; the engine leaves the folder syncs to the batch, which makes
// them through the same file system.
constexpr int kDocuments = 8;
constexpr int kJobs = 4;

std::string DocumentName(int i) { return "d" + std::to_string(i) + ".docx"; }
std::string TopicOf(int i) { return "Тема номер " + std::to_string(i); }

// The topic stored in the document, read back through the real file system; "" for a file
// that does not open.
std::string StoredTopic(const std::string& path) {
  engine::EmbeddedProvider provider;
  word::ApplicationPtr application = provider.CreateInstance();
  auto opened = application->DocumentsOpen(path);
  if (!opened) return "";
  std::string topic;
  if (auto got = (*opened)->GetCustomProperty("тема")) topic = word::RenderAsText(*got);
  (void)(*opened)->Close();
  (void)application->Quit();
  return topic;
}

// An output stream that notes when each of its lines was written.
class TimedLines : public std::streambuf {
 public:
  struct Line {
    Clock::time_point written;
    std::string text;
  };
  const std::vector<Line>& lines() const { return lines_; }

 private:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    if (c == '\n') {
      lines_.push_back({Clock::now(), std::move(current_)});
      current_.clear();
    } else {
      current_ += static_cast<char>(c);
    }
    return c;
  }

  std::string current_;
  std::vector<Line> lines_;
};

struct BatchFaultCase {
  const char* name;
  FsStep step;
  int nth;  // the call of the step that fails, counted over the whole batch
  int error;
};

void PrintTo(const BatchFaultCase& c, std::ostream* out) { *out << c.name; }

class GroupedSaveFaultTest : public testing::TestWithParam<BatchFaultCase> {};

TEST_P(GroupedSaveFaultTest, EveryDocumentEndsOldOrNewWholeAndIsReportedAsItIs) {
  const BatchFaultCase& c = GetParam();
  ScratchFolder folder("grouped-save");
  const std::string original =
      ReadBytes(std::string(TITLEPAGE_SOURCE_DIR) + "/examples/diploma.docx");
  std::string table = "файл;тема\n";
  for (int i = 1; i <= kDocuments; ++i) {
    WriteBytes(folder / DocumentName(i), original);
    table += DocumentName(i) + ";" + TopicOf(i) + "\n";
  }
  const std::string table_path = folder / "table.csv";
  WriteBytes(table_path, table);

  auto hooked = std::make_shared<HookedFileSystem>();
  auto fs = std::make_shared<FaultInjectingFileSystem>(hooked);
  fs->FailCall(c.step, c.nth, c.error);
  std::mutex mutex;                                  // guards the two below
  std::map<std::string, Clock::time_point> renamed;  // the last rename onto each document
  struct FolderSyncCall {
    std::string folder;
    Clock::time_point started;
    Clock::time_point ended;
  };
  std::vector<FolderSyncCall> batch_syncs;
  hooked->before = [&](FsStep step, const std::string& path) {
    const std::lock_guard<std::mutex> lock(mutex);
    if (step == FsStep::kRename) renamed[path] = Clock::now();
  };

  cli::BatchOptions options;
  options.jobs = kJobs;
  options.sync_folder = [&](const std::string& synced) {
    FolderSyncCall call{synced, Clock::now(), {}};
    const engine::SysResult<void> result = fs->FsyncFolder(synced);
    call.ended = Clock::now();
    const std::lock_guard<std::mutex> lock(mutex);
    batch_syncs.push_back(call);
    return result ? 0 : result.error();
  };
  TimedLines out_lines;
  std::ostream out(&out_lines);
  std::ostringstream err;
  const props::PropertyTable properties = props::BuildPropertyTable([] { return 2026; });
  const int exit_code = cli::Batch(
      [fs]() -> std::unique_ptr<word::Provider> {
        engine::EngineOptions engine_options;
        engine_options.file_system = fs;
        engine_options.remove_abandoned_temps = false;
        engine_options.folder_sync = engine::FolderSync::kByCaller;
        return std::make_unique<engine::EmbeddedProvider>(std::move(engine_options));
      },
      properties, table_path, options, out, err);
  ASSERT_GE(fs->InjectedFailures(), 1)
      << "the batch never made call " << c.nth << " of " << engine::FsStepName(c.step);
  EXPECT_EQ(fs->Calls(FsStep::kFsyncFolder), static_cast<int>(batch_syncs.size()))
      << "the saves leave the folder syncs to the batch";
  EXPECT_LE(batch_syncs.size(), static_cast<std::size_t>(kDocuments));

  int saved = 0;
  int failed = 0;
  for (int i = 1; i <= kDocuments; ++i) {
    const std::string path = folder / DocumentName(i);
    const std::string line = "строка " + std::to_string(i + 1) + ": ";
    const TimedLines::Line* reported = nullptr;
    for (const TimedLines::Line& written : out_lines.lines()) {
      if (written.text.starts_with(line + path + ": сохранено")) reported = &written;
    }
    const bool reported_failed = err.str().find(line) != std::string::npos;
    EXPECT_NE(reported != nullptr, reported_failed) << DocumentName(i) << " is reported once";
    if (reported == nullptr) {
      ++failed;
      if (c.step == FsStep::kFsyncFolder) {
        // Renamed into place, but the folder that names it is not on disk: the row says so.
        EXPECT_NE(err.str().find(line + path + ": сохранено, но папка не записана на диск: "),
                  std::string::npos)
            << err.str();
        EXPECT_EQ(StoredTopic(path), TopicOf(i)) << DocumentName(i) << " is not new and whole";
      } else {
        EXPECT_EQ(ReadBytes(path), original) << DocumentName(i) << " reported failed";
      }
      continue;
    }
    ++saved;
    EXPECT_EQ(StoredTopic(path), TopicOf(i)) << DocumentName(i) << " reported saved";
    ASSERT_TRUE(renamed.count(path)) << DocumentName(i) << " saved without a rename";
    bool synced = false;
    for (const FolderSyncCall& call : batch_syncs) {
      synced |= call.folder == folder.path().string() && call.started > renamed[path] &&
                call.ended < reported->written;
    }
    EXPECT_TRUE(synced) << DocumentName(i)
                        << " reported saved before a sync of its folder after its rename";
  }
  // A fault of one call belongs to one document's save; a failed sync of the folder, to
  // every row it was to make durable (at least one), none of which is reported saved.
  if (c.step == FsStep::kFsyncFolder) {
    EXPECT_GE(failed, 1) << err.str();
  } else {
    EXPECT_EQ(failed, 1) << err.str();
  }
  EXPECT_EQ(exit_code, failed == 0 ? cli::kExitOk : cli::kExitFailed);
  EXPECT_NE(
      err.str().find("успешно " + std::to_string(saved) + ", ошибок " + std::to_string(failed)),
      std::string::npos)
      << err.str();
  std::vector<std::string> expected_names = {"table.csv"};
  for (int i = 1; i <= kDocuments; ++i) expected_names.push_back(DocumentName(i));
  std::sort(expected_names.begin(), expected_names.end());
  EXPECT_EQ(TreeListing(folder.path()), expected_names) << "no temporary or lock file stays";
}

INSTANTIATE_TEST_SUITE_P(
    Steps, GroupedSaveFaultTest,
    testing::Values(BatchFaultCase{"write_ENOSPC", FsStep::kWrite, 3, ENOSPC},
                    BatchFaultCase{"fsync_EIO", FsStep::kFsync, 4, EIO},
                    BatchFaultCase{"name_temp_EIO", FsStep::kNameTemp, 2, EIO},
                    BatchFaultCase{"rename_EACCES", FsStep::kRename, 5, EACCES},
                    BatchFaultCase{"rename_EXDEV_first", FsStep::kRename, 1, EXDEV},
                    BatchFaultCase{"folder_sync_EIO", FsStep::kFsyncFolder, 2, EIO}),
    [](const testing::TestParamInfo<BatchFaultCase>& row) { return row.param.name; });

// With one job, the saves go on while the folder of the ones before is synced: the first sync
// is held until every document has been renamed, which a worker that made the sync itself
// would wait for in vain.
TEST(GroupedSaveTest, TheSavesGoOnWhileTheFolderIsSynced) {
  ScratchFolder folder("grouped-save-on");
  const std::string original =
      ReadBytes(std::string(TITLEPAGE_SOURCE_DIR) + "/examples/diploma.docx");
  std::string table = "файл;тема\n";
  for (int i = 1; i <= kDocuments; ++i) {
    WriteBytes(folder / DocumentName(i), original);
    table += DocumentName(i) + ";" + TopicOf(i) + "\n";
  }
  const std::string table_path = folder / "table.csv";
  WriteBytes(table_path, table);

  auto hooked = std::make_shared<HookedFileSystem>();
  std::mutex mutex;  // guards the four below
  std::condition_variable renamed;
  int renames = 0;
  std::optional<bool> first_held_until_all;
  int renamed_while_held = 0;
  hooked->before = [&](FsStep step, const std::string&) {
    if (step != FsStep::kRename) return;
    const std::lock_guard<std::mutex> lock(mutex);
    ++renames;
    renamed.notify_all();
  };
  cli::BatchOptions options;
  options.jobs = 1;
  options.sync_folder = [&](const std::string& synced) {
    {
      std::unique_lock<std::mutex> lock(mutex);
      if (!first_held_until_all) {
        first_held_until_all =
            renamed.wait_for(lock, std::chrono::seconds(10), [&] { return renames == kDocuments; });
        renamed_while_held = renames;
      }
    }
    const engine::SysResult<void> result = hooked->FsyncFolder(synced);
    return result ? 0 : result.error();
  };
  std::ostringstream out;
  std::ostringstream err;
  const props::PropertyTable properties = props::BuildPropertyTable([] { return 2026; });
  const int exit_code = cli::Batch(
      [hooked]() -> std::unique_ptr<word::Provider> {
        engine::EngineOptions engine_options;
        engine_options.file_system = hooked;
        engine_options.folder_sync = engine::FolderSync::kByCaller;
        return std::make_unique<engine::EmbeddedProvider>(std::move(engine_options));
      },
      properties, table_path, options, out, err);

  EXPECT_EQ(exit_code, cli::kExitOk) << err.str();
  ASSERT_TRUE(first_held_until_all.has_value()) << "the batch synced no folder";
  EXPECT_TRUE(*first_held_until_all)
      << "the saves waited for the folder sync of the first: " << renamed_while_held << " of "
      << kDocuments << " documents renamed while it was held";
  for (int i = 1; i <= kDocuments; ++i) {
    EXPECT_EQ(StoredTopic(folder / DocumentName(i)), TopicOf(i)) << DocumentName(i);
    EXPECT_NE(out.str().find("строка " + std::to_string(i + 1) + ": " + (folder / DocumentName(i)) +
                             ": сохранено"),
              std::string::npos)
        << out.str();
  }
}

}  // namespace
}  // namespace torture
