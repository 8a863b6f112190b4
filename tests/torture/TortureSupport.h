#pragma once

// What the torture tests share: scratch folders, whole-file reads and writes, the listing of a
// folder tree (to see a temporary or lock file left behind), a package's raw zip entries (to
// compare two versions entry by entry), and programs run with a time limit.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "ScratchFolder.h"

namespace torture {

// A fresh scratch folder (see test_support::ScratchFolder), by default under the build tree.
class ScratchFolder : public test_support::ScratchFolder {
 public:
  // A fresh folder under base (by default the build tree's torture-scratch folder).
  explicit ScratchFolder(std::string_view purpose, const std::filesystem::path& base = {});
};

std::string ReadBytes(const std::filesystem::path& path);
void WriteBytes(const std::filesystem::path& path, const std::string& bytes);

// Every file and folder under root, as paths relative to it, sorted.
std::vector<std::string> TreeListing(const std::filesystem::path& root);

// One zip entry as stored: what it is called, how it is compressed, its CRC, and its
// compressed bytes exactly as they stand in the archive.
struct RawEntry {
  std::string name;
  std::uint16_t method = 0;
  std::uint32_t crc = 0;
  std::uint64_t size = 0;
  std::string compressed;

  friend bool operator==(const RawEntry&, const RawEntry&) = default;
};

// The entries of the archive at path in directory order; an error text when libzip cannot read
// it, or any entry's data does not inflate to its CRC.
tl::expected<std::vector<RawEntry>, std::string> ReadRawEntries(const std::filesystem::path& path);

// What a finished program did.
struct ProcessResult {
  int exit_code = -1;  // when it exited
  int signal = 0;      // when a signal ended it
  bool timed_out = false;
  std::string out;
  std::string err;
  std::chrono::milliseconds elapsed{0};
};

// Runs argv (no shell) in folder cwd, or in the current folder when empty, and kills it by its
// pid when it outlives limit.
ProcessResult RunProcess(const std::vector<std::string>& argv, std::chrono::milliseconds limit,
                         const std::filesystem::path& cwd = {});

// A started program that the caller ends.
class ChildProcess {
 public:
  // Starts argv with its output thrown away; pid() is -1 when it could not start.
  explicit ChildProcess(const std::vector<std::string>& argv,
                        const std::filesystem::path& cwd = {});
  ~ChildProcess();  // kills and reaps it when still running
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  int pid() const { return pid_; }
  // Sends signal to the program (by its pid).
  void Signal(int signal);
  // Waits until it ends; its wait status.
  int Wait();
  // True when it has ended (reaping it).
  bool Ended();

 private:
  int pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;
};

// The built titlepage-cli, or "" when this build has none (the tests that run it define
// TORTURE_CLI).
inline std::string CliPath() {
#ifdef TORTURE_CLI
  return TORTURE_CLI;
#else
  return {};
#endif
}

// The error number in a line titlepage-cli printed ("… (ошибка 7006)", or the saving message's
// "…: 7009."), when there is one.
std::optional<int> ErrorNumberOf(const std::string& line);

// The lines of a text, without their ends.
std::vector<std::string> Lines(const std::string& text);

}  // namespace torture
