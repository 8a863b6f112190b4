#pragma once

// Saves a document with titlepage-cli set and kills the process with SIGKILL at a random
// moment, many times over: afterwards the document must open and be the old version or the new
// one, entry by entry (raw zip entries, compressed bytes included), never a mix. The moments
// come from a seeded generator, so a run can be repeated exactly.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace torture {

// How the document lies in its folder: alone under its name, or with a second hard link, which
// makes the save write it in place behind a copy that the next open recovers from.
enum class CrashLayout { kOneName, kHardLinked };

struct CrashOptions {
  std::string cli;                 // titlepage-cli
  std::filesystem::path document;  // the document to save (copied; never changed)
  std::filesystem::path work;      // a folder for the copies
  int runs = 200;
  std::uint64_t seed = 1;
  CrashLayout layout = CrashLayout::kOneName;
  std::ostream* log = nullptr;  // one line per run, when set
};

struct CrashReport {
  int runs = 0;
  int killed = 0;               // the kill came while set was still running
  int killed_writing = 0;       // … and left its half-written temporary file
  int killed_after_rename = 0;  // … after the new version was in place
  int finished = 0;             // set ended before the kill
  int old_version = 0;          // the file afterwards is the old version
  int new_version = 0;          // … the new one
  int lost = 0;                 // neither, or not a readable package
  int open_failed = 0;          // titlepage-cli show refused the file afterwards
  int empty_lock_refusals = 0;  // … because the killed process left an empty lock file
  int temp_files_left = 0;      // temporary files the killed processes left beside the document
  int lock_files_left = 0;      // lock files left after the show that followed a kill
  int copies_recovered = 0;     // kills that left a copy to recover from beside the document
  int links_split = 0;          // runs after which the second link held another version
  std::chrono::milliseconds clean_save{0};  // how long an undisturbed set takes
  std::vector<std::string> problems;        // one line per lost document or refused open
};

// Runs the crash test; a problem with the set-up itself (the clean save fails, say) is
// reported in problems with no runs done.
CrashReport RunCrashTest(const CrashOptions& options);

// The report as the README quotes it.
void PrintCrashReport(const CrashReport& report, std::uint64_t seed, std::ostream& out);

}  // namespace torture
