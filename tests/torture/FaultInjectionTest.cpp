// Every file-system call of opening, editing, saving and closing a document through the Word
// interface of the embedded engine, made to fail with every error a disk gives, one call at a
// time and from a call on for good: the document on disk is the old one, byte for byte, or the
// new one, whole; no temporary file stays; the lock file goes; the caller hears the error that
// happened, with its number and a description. After a failed save, the same document saves
// fine once the disk is well again.

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "FaultInjectingFileSystem.h"
#include "HookedFileSystem.h"
#include "HostileFiles.h"
#include "TortureSupport.h"
#include "engine/EmbeddedProvider.h"
#include "io/InPlaceSave.h"
#include "io/LockFile.h"
#include "word/Errors.h"

namespace torture {
namespace {

using engine::FaultInjectingFileSystem;
using engine::FaultRepeat;
using engine::FsStep;

constexpr const char* kFileName = "diploma.docx";

// What the edit writes: the title properties a user changes most.
const std::vector<std::pair<std::string, std::string>>& Edits() {
  static const std::vector<std::pair<std::string, std::string>> edits = {
      {"тема", "Новая тема\r\nвторая строка"}, {"студ", "Иванов Иван Иванович"}, {"уч-ном", "5"}};
  return edits;
}

// The documents edited: the sample as it is; the sample without a custom properties part, whose
// save also writes a new part, a relationship and a content type; the sample beside a stale
// lock file our program left when it was killed, which the open replaces; and the sample with
// a second hard link, which the save keeps by writing the document in place behind a copy.
enum class Sample { kWithProperties, kWithoutProperties, kBesideAStaleLock, kHardLinked };

constexpr const char* kLinkName = "diploma-link.docx";

// The names a clean run leaves in the folder.
std::vector<std::string> DocumentNames(Sample sample) {
  if (sample == Sample::kHardLinked) return {kLinkName, kFileName};  // sorted
  return {kFileName};
}

std::string SampleBytes(Sample sample) {
  const std::string good = ReadBytes(std::string(TITLEPAGE_SOURCE_DIR) + "/examples/diploma.docx");
  if (sample != Sample::kWithoutProperties) return good;
  Parts parts;
  for (auto& [name, contents] : ReadParts(good)) {
    if (name == "docProps/custom.xml") continue;
    if (name == "_rels/.rels" || name == "[Content_Types].xml") {
      // Drop the one element that mentions the custom properties part.
      const std::size_t mention = contents.find("custom");
      const std::size_t start = contents.rfind('<', mention);
      const std::size_t end = contents.find("/>", mention) + 2;
      contents.erase(start, end - start);
    }
    parts.emplace_back(name, contents);
  }
  return BuildPackage(parts);
}

// The id of a process that has ended.
int DeadPid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

// Puts the sample into folder, with the stale lock when it has one; returns its path.
std::string PlaceSample(Sample sample, const std::string& bytes, const ScratchFolder& folder) {
  const std::string path = folder / kFileName;
  WriteBytes(path, bytes);
  if (sample == Sample::kBesideAStaleLock) {
    engine::LockOwner owner = engine::LockOwner::Current();
    static const int dead = DeadPid();
    owner.pid = dead;
    WriteBytes(engine::LockFilePath(path), engine::FormatLockRecord(owner, std::time(nullptr)));
  }
  if (sample == Sample::kHardLinked) {
    std::filesystem::create_hard_link(path, folder / kLinkName);
  }
  return path;
}

// How one run of open, edit, save went. The handles stay for a retry and for closing.
struct Outcome {
  std::optional<word::Error> open_error;
  bool fields_failed = false;
  std::optional<word::Error> save_error;
  word::ApplicationPtr application;
  word::DocumentPtr document;

  // Closes the document and ends the instance, as the program does when it is done.
  void Finish() {
    if (document) (void)document->Close();
    if (application) (void)application->Quit();
    document.reset();
    application.reset();
  }
};

// Opens the document through the Word interface of the embedded engine on fs, writes the
// edits and refreshes every field, as titlepage-cli set does before it saves.
Outcome OpenAndEdit(std::shared_ptr<engine::FileSystem> fs, const std::string& path) {
  Outcome outcome;
  engine::EngineOptions options;
  options.file_system = std::move(fs);
  engine::EmbeddedProvider provider(std::move(options));
  outcome.application = provider.CreateInstance(word::InstancePurpose::kDocuments);
  if (!outcome.application) {
    outcome.open_error = word::Error{-1, "no instance"};
    return outcome;
  }
  auto opened = outcome.application->DocumentsOpen(path);
  if (!opened) {
    outcome.open_error = opened.error();
    return outcome;
  }
  outcome.document = *opened;
  word::Document& document = *outcome.document;
  for (const auto& [key, value] : Edits()) {
    if (!document.SetCustomProperty(key, value)) {
      // A property the document lacks is added, as the window's Open does.
      (void)document.AddCustomProperty(key, word::LinkToContent::kNo,
                                       static_cast<int>(word::PropertyType::kString), value);
    }
  }
  word::Result<int> count = document.FieldCount();
  outcome.fields_failed = !count;
  for (int i = 0; count && i < *count; ++i) {
    // A field naming a property the sample lacks fails on every run; only other failures
    // count.
    const word::Status updated = document.UpdateField(i);
    outcome.fields_failed |=
        !updated && word::CodeOf(updated.error()) != word::ErrorCode::kUnknownPropertyInField;
  }
  return outcome;
}

// OpenAndEdit, then Save.
Outcome OpenEditSave(std::shared_ptr<engine::FileSystem> fs, const std::string& path) {
  Outcome outcome = OpenAndEdit(std::move(fs), path);
  if (!outcome.document) return outcome;
  if (word::Status saved = outcome.document->Save(); !saved) outcome.save_error = saved.error();
  return outcome;
}

// A clean run of a sample: its calls in order, and the file it leaves.
struct CleanRun {
  std::string original;
  std::vector<RawEntry> saved;
  std::vector<FsStep> steps;

  int Calls(FsStep step) const {
    return static_cast<int>(std::count(steps.begin(), steps.end(), step));
  }
  // Whether call nth of step comes after the rename that puts the new file in place.
  bool AfterRename(FsStep step, int nth) const {
    bool renamed = false;
    int seen = 0;
    for (FsStep at : steps) {
      if (at == step && ++seen == nth) return renamed;
      renamed |= at == FsStep::kRename;
    }
    return false;
  }
};

const CleanRun& Clean(Sample sample) {
  static std::map<Sample, CleanRun> runs;
  if (auto found = runs.find(sample); found != runs.end()) return found->second;
  CleanRun run;
  run.original = SampleBytes(sample);
  ScratchFolder folder("fault-clean");
  const std::string path = PlaceSample(sample, run.original, folder);
  auto fs = std::make_shared<HookedFileSystem>();
  Outcome outcome = OpenEditSave(fs, path);
  EXPECT_FALSE(outcome.open_error || outcome.save_error || outcome.fields_failed)
      << "the clean run must succeed";
  outcome.Finish();
  run.steps = fs->steps;
  EXPECT_EQ(run.Calls(FsStep::kRename), 1) << "a save renames one file into place";
  EXPECT_EQ(TreeListing(folder.path()), DocumentNames(sample))
      << "a clean run leaves the document alone in its folder";
  auto saved = ReadRawEntries(path);
  EXPECT_TRUE(saved.has_value()) << saved.error();
  if (saved) run.saved = *saved;
  return runs.emplace(sample, std::move(run)).first->second;
}

// The edited properties of the file at path, read back through the real file system.
std::map<std::string, std::string> StoredEdits(const std::string& path) {
  std::map<std::string, std::string> stored;
  engine::EmbeddedProvider provider;
  word::ApplicationPtr application = provider.CreateInstance();
  auto opened = application->DocumentsOpen(path);
  if (!opened) return stored;
  for (const auto& [key, value] : Edits()) {
    if (auto got = (*opened)->GetCustomProperty(key)) stored[key] = word::RenderAsText(*got);
  }
  (void)(*opened)->Close();
  (void)application->Quit();
  return stored;
}

std::map<std::string, std::string> EditsAsMap() { return {Edits().begin(), Edits().end()}; }

// Opens and closes the document through the real file system: an in-place save that was cut
// is finished by the open.
void Settle(const std::string& path) {
  engine::EmbeddedProvider provider;
  word::ApplicationPtr application = provider.CreateInstance();
  auto opened = application->DocumentsOpen(path);
  if (opened) (void)(*opened)->Close();
  (void)application->Quit();
}

// A fault that may leave a finished save: the folder sync after the rename (a crash then
// brings back the old file, whole), a close (the data was synced before), and the lock file's
// calls (the lock is advisory: a folder that refuses it does not refuse the document).
bool MayBeSwallowed(FsStep step) {
  return step == FsStep::kClose || step == FsStep::kFsyncFolder || step == FsStep::kLockCreate ||
         step == FsStep::kLockRead || step == FsStep::kLockRemove;
}

const char* ErrnoName(int error) {
  switch (error) {
    case ENOSPC:
      return "ENOSPC";
    case EIO:
      return "EIO";
    case EACCES:
      return "EACCES";
    case EXDEV:
      return "EXDEV";
    case EINTR:
      return "EINTR";
  }
  return "E?";
}

struct FaultRow {
  Sample sample;
  FsStep step;
  int error;
  FaultRepeat repeat;
};

std::string RowName(const FaultRow& row) {
  static const char* const kSampleNames[] = {"props_", "noprops_", "stalelock_", "hardlink_"};
  std::string name = kSampleNames[static_cast<int>(row.sample)];
  for (char c : engine::FsStepName(row.step)) name += c == '-' ? '_' : c;
  name += std::string("_") + ErrnoName(row.error);
  name += row.repeat == FaultRepeat::kOnce ? "_once" : "_from_then_on";
  return name;
}
void PrintTo(const FaultRow& row, std::ostream* out) { *out << RowName(row); }

// For the figure printed at the end: the distinct fault points (document, step, call) walked,
// and the runs with an injected fault.
std::set<std::tuple<Sample, FsStep, int>> fault_points;
std::set<std::tuple<int, FsStep, int>> save_as_points;  // (target, step, call)
int injected_runs = 0;

class FaultInjectionTest : public testing::TestWithParam<FaultRow> {
 protected:
  // Runs the edit with call nth of the step failing and checks what it left.
  void RunWithFault(int nth) {
    const FaultRow& row = GetParam();
    const CleanRun& clean = Clean(row.sample);
    ScratchFolder folder("fault");
    const std::string path = PlaceSample(row.sample, clean.original, folder);
    const std::string lock = engine::LockFilePath(path);

    auto fs = std::make_shared<FaultInjectingFileSystem>();
    fs->FailCall(row.step, nth, row.error, row.repeat);
    Outcome outcome = OpenEditSave(fs, path);
    ++injected_runs;
    const std::optional<word::Error>& error =
        outcome.open_error ? outcome.open_error : outcome.save_error;
    const bool retried_away = row.error == EINTR && row.repeat == FaultRepeat::kOnce;
    // Once the new file is renamed into place the document is saved, whatever fails then.
    const bool after_rename = clean.AfterRename(row.step, nth);

    // An in-place save renames its copy beside the document, not into its place; a failure
    // after that is reported, and the document is the old one or, once the next open has
    // finished the cut write, the new one.
    const bool in_place = row.sample == Sample::kHardLinked;
    const bool touched =
        in_place && std::filesystem::exists(engine::RecoveryCopyPath(path)) && error.has_value();
    if (error) {
      EXPECT_FALSE(retried_away) << "an interrupted call must be retried: " << error->description;
      EXPECT_TRUE(in_place || !after_rename)
          << "the new file is in place, yet the save reports: " << error->description;
      // A lock file that cannot be read is taken for another program's, which is the careful
      // answer; every other failure is the disk's own.
      const bool lock_unreadable = row.step == FsStep::kLockRead &&
                                   word::CodeOf(*error) == word::ErrorCode::kLockedByAnotherProgram;
      EXPECT_TRUE(lock_unreadable || error->number == word::FromErrno(row.error, path).number)
          << "the caller hears another error than the disk's: " << error->number << " "
          << error->description;
      EXPECT_FALSE(error->description.empty());
      if (touched) {
        outcome.Finish();  // its lock would keep the next open out
        Settle(path);
        auto recovered = ReadRawEntries(path);
        ASSERT_TRUE(recovered.has_value()) << recovered.error();
        EXPECT_TRUE(*recovered == clean.saved) << "the cut write was not finished by the open";
      } else {
        EXPECT_TRUE(ReadBytes(path) == clean.original) << "the original changed";
      }
    } else if (outcome.fields_failed) {
      // A read that failed while refreshing fields reaches the caller as a failed update; the
      // properties are saved, whole.
      EXPECT_EQ(row.step, FsStep::kRead) << "only a failed read may stop the field refresh";
      auto saved = ReadRawEntries(path);
      EXPECT_TRUE(saved.has_value()) << saved.error();
    } else {
      // A new file that may not carry the document's attributes sends the save the other
      // way: the new version is written into the document in place.
      // An in-place save gives its copy the document's group and attributes as it can: they
      // only let the same people read the copy. (The first call of extended attributes is the
      // open's look for the mark of a cut save, the second the temporary file's mark.)
      const bool written_in_place = (row.step == FsStep::kAttributes && row.error == EACCES) ||
                                    (in_place && (row.step == FsStep::kChown ||
                                                  (row.step == FsStep::kAttributes && nth == 2)));
      // The open looks under the copy's name beside a document no save is writing (its
      // second open): whatever lies there, or fails to open, is passed over.
      const bool copy_look = row.step == FsStep::kOpen && nth == 2;
      EXPECT_TRUE(retried_away || after_rename || MayBeSwallowed(row.step) || written_in_place ||
                  copy_look)
          << "the save reported success although the fault hit it";
      auto saved = ReadRawEntries(path);
      ASSERT_TRUE(saved.has_value()) << saved.error();
      EXPECT_TRUE(*saved == clean.saved) << "the saved file is not the new version";
    }

    // The disk is well again: the document that failed to save saves now (one whose write in
    // place was cut must be opened again first).
    if (outcome.document && outcome.save_error && !touched) {
      fs->ClearFaults();
      const word::Status retried = outcome.document->Save();
      ASSERT_TRUE(retried.has_value()) << "a second save fails: " << retried.error().description;
      auto saved = ReadRawEntries(path);
      ASSERT_TRUE(saved.has_value()) << saved.error();
      if (!outcome.fields_failed) {
        EXPECT_TRUE(*saved == clean.saved) << "the retry saved another file";
      }
    }
    fs->ClearFaults();
    outcome.Finish();
    if (!outcome.open_error && (outcome.save_error || !error)) {
      EXPECT_EQ(StoredEdits(path), EditsAsMap()) << "the saved file does not hold the edits";
    }

    // Nothing stays beside the document: no temporary file, and no lock once it is closed. A
    // lock file stays only when removing it was what failed, or when the open failed before
    // it could replace the stale one.
    std::vector<std::string> left = TreeListing(folder.path());
    for (const std::string& name : DocumentNames(row.sample)) {
      left.erase(std::remove(left.begin(), left.end(), name), left.end());
    }
    if (in_place) {
      EXPECT_EQ(std::filesystem::hard_link_count(path), 2u) << "the hard link was split";
      EXPECT_TRUE(ReadBytes(path) == ReadBytes(folder / kLinkName)) << "the link differs";
    }
    const std::string lock_name = lock.substr(lock.rfind('/') + 1);
    const bool lock_may_stay =
        row.step == FsStep::kLockRemove ||
        (row.sample == Sample::kBesideAStaleLock && outcome.open_error.has_value());
    if (lock_may_stay) left.erase(std::remove(left.begin(), left.end(), lock_name), left.end());
    EXPECT_TRUE(left.empty()) << "left beside the document: " << testing::PrintToString(left);
  }
};

TEST_P(FaultInjectionTest, OriginalOrNewNeverAMix) {
  const FaultRow& row = GetParam();
  const CleanRun& clean = Clean(row.sample);
  const int calls = clean.Calls(row.step);
  if (calls == 0) GTEST_SKIP() << "the edit makes no call of this step";
  for (int nth = 1; nth <= calls; ++nth) {
    SCOPED_TRACE("call " + std::to_string(nth) + " of " + std::to_string(calls) +
                 (clean.AfterRename(row.step, nth) ? ", after the rename" : ""));
    fault_points.emplace(row.sample, row.step, nth);
    RunWithFault(nth);
    if (HasFatalFailure()) return;
  }
}

std::vector<FaultRow> AllRows() {
  std::vector<FaultRow> rows;
  for (Sample sample : {Sample::kWithProperties, Sample::kWithoutProperties,
                        Sample::kBesideAStaleLock, Sample::kHardLinked}) {
    for (int step = 0; step < engine::kFsStepCount; ++step) {
      for (int error : {ENOSPC, EIO, EACCES, EXDEV, EINTR}) {
        for (FaultRepeat repeat : {FaultRepeat::kOnce, FaultRepeat::kEveryCallFromThen}) {
          rows.push_back({sample, static_cast<FsStep>(step), error, repeat});
        }
      }
    }
  }
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Steps, FaultInjectionTest, testing::ValuesIn(AllRows()),
                         [](const testing::TestParamInfo<FaultRow>& row) {
                           return RowName(row.param);
                         });

// Saving under a new name goes through the same atomic save: every call of the SaveAs itself
// fails in turn, the document having been opened and edited on a well disk. The file at the
// new name is absent (or the older file it was to replace, byte for byte) or the new document,
// whole; the file the document came from never changes; no temporary file and, once the
// document is closed, no lock stays.
enum class SaveAsTarget { kNewFile, kReplacing };

constexpr const char* kCopyName = "копия.docx";
constexpr std::string_view kOlderCopy = "an older file under the new name";

struct SaveAsRun {
  std::vector<FsStep> steps;  // of the SaveAs only
  std::vector<RawEntry> saved;

  int Calls(FsStep step) const {
    return static_cast<int>(std::count(steps.begin(), steps.end(), step));
  }
  bool AfterRename(FsStep step, int nth) const {
    bool renamed = false;
    int seen = 0;
    for (FsStep at : steps) {
      if (at == step && ++seen == nth) return renamed;
      renamed |= at == FsStep::kRename;
    }
    return false;
  }
};

word::Replace ReplaceFor(SaveAsTarget target) {
  return target == SaveAsTarget::kReplacing ? word::Replace::kYes : word::Replace::kNo;
}

// Puts the sample and, when replacing, the older file into folder; returns the new name's path.
std::string PlaceSaveAs(SaveAsTarget target, const ScratchFolder& folder) {
  PlaceSample(Sample::kWithProperties, Clean(Sample::kWithProperties).original, folder);
  const std::string copy = folder / kCopyName;
  if (target == SaveAsTarget::kReplacing) WriteBytes(copy, std::string(kOlderCopy));
  return copy;
}

const SaveAsRun& CleanSaveAs(SaveAsTarget target) {
  static std::map<SaveAsTarget, SaveAsRun> runs;
  if (auto found = runs.find(target); found != runs.end()) return found->second;
  SaveAsRun run;
  ScratchFolder folder("fault-saveas-clean");
  const std::string copy = PlaceSaveAs(target, folder);
  auto fs = std::make_shared<HookedFileSystem>();
  Outcome outcome = OpenAndEdit(fs, folder / kFileName);
  EXPECT_TRUE(outcome.document && !outcome.fields_failed) << "the clean edit must succeed";
  const std::size_t before = fs->steps.size();
  if (outcome.document) {
    const word::Status saved = outcome.document->SaveAs(copy, ReplaceFor(target));
    EXPECT_TRUE(saved.has_value()) << saved.error().description;
  }
  run.steps.assign(fs->steps.begin() + static_cast<std::ptrdiff_t>(before), fs->steps.end());
  outcome.Finish();
  EXPECT_EQ(run.Calls(FsStep::kRename), 1) << "a SaveAs renames one file into place";
  auto saved = ReadRawEntries(copy);
  EXPECT_TRUE(saved.has_value()) << saved.error();
  if (saved) run.saved = *saved;
  return runs.emplace(target, std::move(run)).first->second;
}

struct SaveAsFaultRow {
  SaveAsTarget target;
  int error;
  FaultRepeat repeat;
};

std::string RowName(const SaveAsFaultRow& row) {
  std::string name = row.target == SaveAsTarget::kNewFile ? "new_file_" : "replacing_";
  name += ErrnoName(row.error);
  name += row.repeat == FaultRepeat::kOnce ? "_once" : "_from_then_on";
  return name;
}
void PrintTo(const SaveAsFaultRow& row, std::ostream* out) { *out << RowName(row); }

class SaveAsFaultTest : public testing::TestWithParam<SaveAsFaultRow> {
 protected:
  void RunWithFault(FsStep step, int nth) {
    const SaveAsFaultRow& row = GetParam();
    const SaveAsRun& clean = CleanSaveAs(row.target);
    const std::string original = Clean(Sample::kWithProperties).original;
    ScratchFolder folder("fault-saveas");
    const std::string copy = PlaceSaveAs(row.target, folder);
    const std::string path = folder / kFileName;

    auto fs = std::make_shared<FaultInjectingFileSystem>();
    Outcome outcome = OpenAndEdit(fs, path);
    ASSERT_TRUE(outcome.document && !outcome.fields_failed);
    fs->ResetCounts();
    fs->FailCall(step, nth, row.error, row.repeat);
    const word::Status saved = outcome.document->SaveAs(copy, ReplaceFor(row.target));
    ++injected_runs;
    const bool retried_away = row.error == EINTR && row.repeat == FaultRepeat::kOnce;
    const bool after_rename = clean.AfterRename(step, nth);

    if (!saved) {
      const word::Error& error = saved.error();
      EXPECT_FALSE(retried_away) << "an interrupted call must be retried: " << error.description;
      EXPECT_FALSE(after_rename) << "the new file is in place, yet SaveAs reports: "
                                 << error.description;
      const bool lock_unreadable = step == FsStep::kLockRead &&
                                   word::CodeOf(error) == word::ErrorCode::kLockedByAnotherProgram;
      EXPECT_TRUE(lock_unreadable || error.number == word::FromErrno(row.error, copy).number)
          << "the caller hears another error than the disk's: " << error.number << " "
          << error.description;
      if (row.target == SaveAsTarget::kReplacing) {
        EXPECT_EQ(ReadBytes(copy), kOlderCopy) << "the file to replace changed";
      } else {
        EXPECT_FALSE(std::filesystem::exists(copy)) << "a failed SaveAs left a file";
      }
      fs->ClearFaults();
      const word::Status retried = outcome.document->SaveAs(copy, ReplaceFor(row.target));
      ASSERT_TRUE(retried.has_value()) << "a second SaveAs fails: " << retried.error().description;
    } else {
      // A new file that may not carry the replaced file's attributes sends the save the other
      // way: the new version is written into that file in place.
      const bool written_in_place = step == FsStep::kAttributes && row.error == EACCES;
      EXPECT_TRUE(retried_away || after_rename || MayBeSwallowed(step) || written_in_place)
          << "SaveAs reported success although the fault hit it";
    }
    auto written = ReadRawEntries(copy);
    ASSERT_TRUE(written.has_value()) << written.error();
    EXPECT_TRUE(*written == clean.saved) << "the file under the new name is not the new version";
    EXPECT_TRUE(ReadBytes(path) == original) << "the file the document came from changed";
    EXPECT_EQ(outcome.document->FullName(), copy);
    fs->ClearFaults();
    outcome.Finish();
    EXPECT_EQ(StoredEdits(copy), EditsAsMap()) << "the new file does not hold the edits";

    // A lock may stay only where removing a lock was what failed, or where the old file's lock,
    // released once the new file stands, could not be read back: a lock not known to be ours
    // stays.
    std::vector<std::string> left = TreeListing(folder.path());
    std::vector<std::string> expected = {kCopyName, kFileName};
    std::sort(expected.begin(), expected.end());
    const std::string old_lock = engine::FileNameOf(engine::LockFilePath(path));
    std::erase_if(left, [&](const std::string& name) {
      return (step == FsStep::kLockRemove && name.rfind(".~lock.", 0) == 0) ||
             (step == FsStep::kLockRead &&
              (after_rename || row.repeat == FaultRepeat::kEveryCallFromThen) && name == old_lock);
    });
    EXPECT_EQ(left, expected) << "left beside the documents: " << testing::PrintToString(left);
  }
};

TEST_P(SaveAsFaultTest, NewNameHoldsNothingOrTheWholeDocument) {
  const SaveAsRun& clean = CleanSaveAs(GetParam().target);
  for (int step = 0; step < engine::kFsStepCount; ++step) {
    const auto fs_step = static_cast<FsStep>(step);
    const int calls = clean.Calls(fs_step);
    for (int nth = 1; nth <= calls; ++nth) {
      SCOPED_TRACE(std::string(engine::FsStepName(fs_step)) + " call " + std::to_string(nth) +
                   " of " + std::to_string(calls) +
                   (clean.AfterRename(fs_step, nth) ? ", after the rename" : ""));
      save_as_points.emplace(static_cast<int>(GetParam().target), fs_step, nth);
      RunWithFault(fs_step, nth);
      if (HasFatalFailure()) return;
    }
  }
}

std::vector<SaveAsFaultRow> SaveAsRows() {
  std::vector<SaveAsFaultRow> rows;
  for (SaveAsTarget target : {SaveAsTarget::kNewFile, SaveAsTarget::kReplacing}) {
    for (int error : {ENOSPC, EIO, EACCES, EXDEV, EINTR}) {
      for (FaultRepeat repeat : {FaultRepeat::kOnce, FaultRepeat::kEveryCallFromThen}) {
        rows.push_back({target, error, repeat});
      }
    }
  }
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Steps, SaveAsFaultTest, testing::ValuesIn(SaveAsRows()),
                         [](const testing::TestParamInfo<SaveAsFaultRow>& row) {
                           return RowName(row.param);
                         });

// The cleanup after a failure fails too: the temporary file cannot be removed. The caller
// still hears the first failure and the original stays as it was.
struct CleanupRow {
  const char* name;
  FsStep first;
  int error;
  friend void PrintTo(const CleanupRow& row, std::ostream* out) { *out << row.name; }
};

class FailedCleanupTest : public testing::TestWithParam<CleanupRow> {};

TEST_P(FailedCleanupTest, TheFirstFailureIsReportedAndTheOriginalKept) {
  const CleanupRow& row = GetParam();
  const CleanRun& clean = Clean(Sample::kWithProperties);
  ScratchFolder folder("fault-cleanup");
  const std::string path = PlaceSample(Sample::kWithProperties, clean.original, folder);
  auto fs = std::make_shared<FaultInjectingFileSystem>();
  fs->FailCall(row.first, clean.Calls(row.first), row.error);
  fs->FailCall(FsStep::kUnlink, 1, EIO, FaultRepeat::kEveryCallFromThen);
  Outcome outcome = OpenEditSave(fs, path);
  ++injected_runs;
  ASSERT_TRUE(outcome.save_error.has_value());
  EXPECT_EQ(outcome.save_error->number, word::FromErrno(row.error, path).number)
      << outcome.save_error->description;
  outcome.Finish();
  EXPECT_TRUE(ReadBytes(path) == clean.original);
  // What stays is the one temporary file the system refused to remove, hidden beside the
  // document.
  std::vector<std::string> left = TreeListing(folder.path());
  left.erase(std::remove(left.begin(), left.end(), kFileName), left.end());
  ASSERT_LE(left.size(), 1u);
  for (const std::string& name : left) EXPECT_EQ(name.front(), '.') << name;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FailedCleanupTest,
    testing::Values(CleanupRow{"last_write_disk_full", FsStep::kWrite, ENOSPC},
                    CleanupRow{"fsync_io_error", FsStep::kFsync, EIO},
                    CleanupRow{"rename_across_devices", FsStep::kRename, EXDEV},
                    CleanupRow{"chmod_denied", FsStep::kChmod, EACCES}),
    [](const testing::TestParamInfo<CleanupRow>& row) { return std::string(row.param.name); });

// A story part that could not be read is not remembered as a story without fields: once the
// disk is well again, the fields are all there. The sample gets a large picture before its
// stories, so that they are far from what opening reads.
TEST(FailedStoryReadTest, FieldsAreCountedOnceTheDiskIsWell) {
  Parts parts = ReadParts(SampleBytes(Sample::kWithProperties));
  std::string noise(8u << 20, '\0');
  std::uint32_t state = 12345;
  for (char& c : noise) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 24);
  }
  const auto main_story = std::find_if(parts.begin(), parts.end(), [](const auto& part) {
    return part.first == "word/document.xml";
  });
  parts.insert(main_story, {"word/media/noise.bin", noise});
  ScratchFolder folder("fault-stories");
  const std::string path = folder / kFileName;
  WriteBytes(path, BuildPackage(parts));
  int expected = 0;
  {
    engine::EmbeddedProvider provider;
    word::ApplicationPtr application = provider.CreateInstance();
    auto opened = application->DocumentsOpen(path);
    ASSERT_TRUE(opened.has_value());
    const word::Result<int> count = (*opened)->FieldCount();
    ASSERT_TRUE(count.has_value() && *count > 0);
    expected = *count;
    (void)application->Quit();
  }
  auto fs = std::make_shared<FaultInjectingFileSystem>();
  engine::EngineOptions options;
  options.file_system = fs;
  engine::EmbeddedProvider provider(options);
  word::ApplicationPtr application = provider.CreateInstance();
  auto opened = application->DocumentsOpen(path);
  ASSERT_TRUE(opened.has_value());
  fs->FailCall(FsStep::kRead, fs->Calls(FsStep::kRead) + 1, EIO, FaultRepeat::kEveryCallFromThen);
  const word::Result<int> failed = (*opened)->FieldCount();
  ASSERT_FALSE(failed.has_value()) << "the story parts cannot be read";
  EXPECT_EQ(failed.error().number, word::FromErrno(EIO, path).number);
  fs->ClearFaults();
  const word::Result<int> again = (*opened)->FieldCount();
  ASSERT_TRUE(again.has_value()) << again.error().description;
  EXPECT_EQ(*again, expected);
  (void)application->Quit();
}

// Prints the figure once every test of the run has finished.
class FaultFigure : public testing::Environment {
 public:
  void TearDown() override {
    std::cout << "fault injection: " << injected_runs << " runs with an injected fault ("
              << fault_points.size() << " fault points (document, step, call) of a save and "
              << save_as_points.size() << " of a save under a new name (new file or replacing, "
              << "step, call) x 5 errors (ENOSPC, EIO, EACCES, EXDEV, EINTR) x once or for good, "
              << "and failed cleanups)\n";
  }
};

[[maybe_unused]] testing::Environment* const kFigure =
    testing::AddGlobalTestEnvironment(new FaultFigure);

}  // namespace
}  // namespace torture
