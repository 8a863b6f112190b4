/*
 * Measures what a kill at an arbitrary moment does to a document being saved. RunCrashTest first
 * saves fresh copies undisturbed, which yields both the entries of the new version and the typical
 * duration. It then repeats the save in a child process, kills it after a random delay, and
 * compares what remains with the old and new entries. The order within a run matters: leftovers
 * are counted before any show, because an open may repair or replace them. The counts and problem
 * texts collect in one CrashReport, which PrintCrashReport turns into a summary.
 */
#include "CrashHarness.h"

#include <algorithm>
#include <csignal>
#include <optional>
#include <random>
#include <thread>

#include <sys/wait.h>

#include "TortureSupport.h"

namespace torture {
namespace {

using std::chrono::milliseconds;

const std::vector<std::string>& Assignments() {
  static const std::vector<std::string> assignments = {
      "тема=Надёжное сохранение документа при сбоях", "студ=сидоров сидор сидорович", "уч-ном=12",
      "уч-груп=2ПО-22Д"};
  return assignments;
}

// Each assignment is an argument of its own, so the spaces in the values need no quoting. Together
// they must change the document, or RunCrashTest gives up before the first kill.
std::vector<std::string> SetCommand(const std::string& cli, const std::filesystem::path& file) {
  std::vector<std::string> command = {cli, "set", file.string()};
  command.insert(command.end(), Assignments().begin(), Assignments().end());
  return command;
}

constexpr const char* kLinkName = "second-link.docx";

// Copies the document fresh into folder, named as the user's file would be, with its second
// link when the layout has one.
std::filesystem::path FreshCopy(const std::filesystem::path& document,
                                const std::filesystem::path& folder, CrashLayout layout) {
  // Starting from an empty folder keeps a lock, temporary file or recovery copy of the previous
  // run from being counted again in this one.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const std::filesystem::path copy = folder / document.filename();
  std::filesystem::copy_file(document, copy);
  if (layout == CrashLayout::kHardLinked)
    std::filesystem::create_hard_link(copy, folder / kLinkName);
  return copy;
}

// Looks at the folder's direct entries only. The name equal to except is left out of the count.
int CountStartingWith(const std::filesystem::path& folder, const std::string& prefix,
                      const std::string& except) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    // With position 0, rfind can match only at the very start, which makes it a prefix test.
    if (name != except && name.rfind(prefix, 0) == 0) ++count;
  }
  return count;
}

}  // namespace

// A set-up failure returns before the loop, so runs stays 0. Both the program and the test rely on
// that to tell a failed set-up from a finished series.
CrashReport RunCrashTest(const CrashOptions& options) {
  CrashReport report;
  std::filesystem::create_directories(options.work);
  const auto old_entries = ReadRawEntries(options.document);
  if (!old_entries) {
    report.problems.push_back("the document does not read: " + old_entries.error());
    return report;
  }

  // The new version, and how long making it takes (the median of three).
  const std::filesystem::path reference = options.work / "reference";
  std::vector<milliseconds> times;
  tl::expected<std::vector<RawEntry>, std::string> new_entries;
  for (int attempt = 0; attempt < 3; ++attempt) {
    const std::filesystem::path copy = FreshCopy(options.document, reference, options.layout);
    const ProcessResult clean = RunProcess(SetCommand(options.cli, copy), milliseconds(120000));
    // The entries of the last attempt are the ones kept. Comparing later runs with them relies on
    // the same save producing the same raw entries each time.
    new_entries = ReadRawEntries(copy);
    if (clean.exit_code != 0 || !new_entries) {
      report.problems.push_back("the undisturbed save fails: " + clean.err);
      return report;
    }
    times.push_back(clean.elapsed);
  }
  std::sort(times.begin(), times.end());
  // With three sorted times, index 1 is the median: 40, 42 and 90 ms give 42, so one slow start
  // does not stretch the span.
  report.clean_save = times[1];
  // With equal versions every intact file would match the old one first, and the new-version count
  // would mean nothing.
  if (*new_entries == *old_entries) {
    report.problems.push_back("the save changes nothing, so nothing can be told apart");
    return report;
  }

  std::mt19937_64 random(options.seed);
  // From the start of the process to a little past the end of an undisturbed save. The machine
  // may have been busier while the undisturbed saves were timed than it is now: a save that
  // ended before its kill proves that saves take less than that, and the later moments are
  // drawn from a shorter span, so that most kills still come while a save runs.
  auto latest = std::chrono::microseconds(report.clean_save) * 12 / 10;
  // Keeps the span from shrinking towards zero when a save ends before a very early kill.
  constexpr std::chrono::microseconds kShortestSpan(5000);
  const std::string name = options.document.filename().string();
  for (int run = 1; run <= options.runs; ++run) {
    const std::filesystem::path folder = options.work / "run";
    const std::filesystem::path file = FreshCopy(options.document, folder, options.layout);
    // Built anew in each run because latest may have shrunk. Both ends of the range are included.
    std::uniform_int_distribution<long long> moment(0, latest.count());
    const auto delay = std::chrono::microseconds(moment(random));
    ChildProcess child(SetCommand(options.cli, file));
    std::this_thread::sleep_for(delay);
    // Asked before the signal is sent, so that a save which ended by itself is not taken for a
    // killed one.
    const bool still_running = !child.Ended();
    child.Signal(SIGKILL);
    // The folder is examined only after the child has been waited for; until then it could still
    // be writing.
    const int status = child.Wait();
    ++report.runs;
    // Both conditions are needed: the process may still exit normally between the check and the
    // signal, and then it counts as finished.
    if (still_running && WIFSIGNALED(status)) {
      ++report.killed;
    } else {
      ++report.finished;
      // With latest at 48000 µs, a save that ended before a kill at 30000 lowers it to 36000. A
      // kill at 45000 would give 54000, so 48000 stays, and one at 2000 gives 2400, which is
      // raised to 5000.
      latest = std::max(kShortestSpan, std::min(latest, delay * 12 / 10));
    }

    const std::string name_copy = ".~save." + name + "#";
    const bool copy_left = std::filesystem::exists(folder / name_copy);
    if (copy_left) ++report.copies_recovered;
    // For medium.docx the prefix is ".medium.docx". The lock and the recovery copy start with ".~"
    // and so are not counted here.
    const int temp_files = CountStartingWith(folder, "." + name, "");
    report.temp_files_left += temp_files;
    if (still_running && (temp_files > 0 || copy_left)) ++report.killed_writing;

    // The killed process's lock is stale: our own program must open the file all the same.
    // Written in place, the document is whole only once that open has finished the cut write.
    const std::filesystem::path lock = folder / (".~lock." + name + "#");
    // Noted before show runs, since that open may replace the lock. The existence check comes
    // first because file_size throws for a missing file.
    const bool empty_lock = std::filesystem::exists(lock) && std::filesystem::file_size(lock) == 0;
    // Filled here for the hard-linked layout, and otherwise only after the comparison, so that a
    // document under one name is judged exactly as the kill left it.
    std::optional<ProcessResult> show;
    if (options.layout == CrashLayout::kHardLinked) {
      show = RunProcess({options.cli, "show", file.string()}, milliseconds(60000));
    }

    std::string verdict;
    const auto entries = ReadRawEntries(file);
    if (entries && *entries == *old_entries) {
      ++report.old_version;
      verdict = "old";
    } else if (entries && *entries == *new_entries) {
      ++report.new_version;
      verdict = "new";
    } else {
      // Covers a file that cannot be read as well as one whose entries match neither version in
      // full.
      ++report.lost;
      verdict = "LOST";
      report.problems.push_back(
          "run " + std::to_string(run) + " (kill after " + std::to_string(delay.count()) +
          " µs): " + (entries ? "a mix of the two versions" : entries.error()));
    }
    // In the hard-linked layout show has already run, so "new" may also be the result of that open
    // finishing the write.
    if (still_running && verdict == "new") ++report.killed_after_rename;
    // A new file renamed over the document's name would leave the second link on the old contents,
    // and the bytes would differ.
    if (options.layout == CrashLayout::kHardLinked &&
        ReadBytes(folder / kLinkName) != ReadBytes(file)) {
      ++report.links_split;
      report.problems.push_back("run " + std::to_string(run) + ": the second link differs");
    }

    // Runs show unless the hard-linked branch already did, so each run has exactly one.
    if (!show) show = RunProcess({options.cli, "show", file.string()}, milliseconds(60000));
    if (show->exit_code != 0) {
      ++report.open_failed;
      if (empty_lock) ++report.empty_lock_refusals;
      report.problems.push_back("run " + std::to_string(run) +
                                ": show refuses the file: " + show->err);
    }
    // Counted after show, so this is what remains once the document has been opened again, not
    // what the kill itself left.
    report.lock_files_left += CountStartingWith(folder, ".~lock." + name, "");
    if (options.log != nullptr) {
      *options.log << "run " << run << ": kill after " << delay.count() << " µs, "
                   << (still_running ? "killed" : "had finished") << ", " << verdict
                   << (show->exit_code == 0 ? "" : ", show refused") << "\n";
    }
  }
  std::filesystem::remove_all(options.work / "run");
  std::filesystem::remove_all(options.work / "reference");
  return report;
}

void PrintCrashReport(const CrashReport& report, std::uint64_t seed, std::ostream& out) {
  out << "crash test: " << report.runs << " saves killed with SIGKILL at random moments (seed "
      << seed << ", undisturbed save " << report.clean_save.count() << " ms): " << report.killed
      << " killed while running (" << report.killed_writing << " while writing the new file, "
      << report.killed_after_rename << " after renaming it into place), " << report.finished
      << " had finished; afterwards " << report.old_version << " old version, "
      << report.new_version << " new version, " << report.lost << " documents lost; "
      << report.open_failed << " refused to open (" << report.empty_lock_refusals
      << " for an empty lock file the kill left); " << report.temp_files_left
      << " temporary files and " << report.lock_files_left << " lock files left behind";
  // The clause on writing in place appears only when one of its two counters is above zero.
  if (report.copies_recovered > 0 || report.links_split > 0) {
    out << "; written in place: " << report.copies_recovered
        << " kills left the new version's copy, which the next open put in place; "
        << report.links_split << " second links split";
  }
  out << "\n";
  for (const std::string& problem : report.problems) out << "  " << problem << "\n";
}

}  // namespace torture
