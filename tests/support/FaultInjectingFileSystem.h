#pragma once

// A FileSystem that passes every call to another one and can make chosen calls fail: "fail
// the 3rd write with ENOSPC", "fail every rename with EXDEV". It counts the calls of each
// step, so a test can first run an operation cleanly, read how many calls of each step it
// made, and then walk every (step, call, errno) combination. Threads may share one: the
// counts and the planned failures are kept under a lock.

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "io/FileSystem.h"

namespace engine {

enum class FaultRepeat { kOnce, kEveryCallFromThen };

class FaultInjectingFileSystem final : public FileSystem {
 public:
  // Passes calls to inner; a null inner means the real file system.
  explicit FaultInjectingFileSystem(std::shared_ptr<FileSystem> inner = nullptr);

  // Makes call number nth (1 for the first after the last ResetCounts) of step fail with
  // error; with kEveryCallFromThen that call and every later one of the step fail.
  void FailCall(FsStep step, int nth, int error, FaultRepeat repeat = FaultRepeat::kOnce);
  // Removes every planned failure.
  void ClearFaults();
  // Starts counting calls from zero again.
  void ResetCounts();
  // Calls of step since the last ResetCounts, failed ones included.
  int Calls(FsStep step) const;
  // Failures injected since construction.
  int InjectedFailures() const;
  // Bytes read by ReadAt since the last ResetCounts.
  std::uint64_t BytesRead() const;
  // Makes ProcessExists answer alive for every pid in pids and dead for any other.
  void SetLiveProcesses(std::vector<int> pids);
  // Makes OfficeRunning answer true for these logins and false for any other.
  void SetOfficeUsers(std::vector<std::string> logins);

 private:
  struct Fault {
    FsStep step;
    int nth;
    int error;
    FaultRepeat repeat;
  };

  // Counts the call and gives the errno to fail it with, or 0 to pass it on.
  int Enter(FsStep step);

  [[nodiscard]] SysResult<int> DoOpenRead(const std::string& path) override;
  [[nodiscard]] SysResult<int> DoOpenOwnFile(const std::string& path) override;
  [[nodiscard]] SysResult<int> DoOpenWrite(const std::string& path) override;
  [[nodiscard]] SysResult<void> DoTruncate(int fd, std::uint64_t size) override;
  [[nodiscard]] SysResult<void> DoChangeOwner(int fd, uid_t owner, gid_t group) override;
  [[nodiscard]] SysResult<void> DoCopyAttributes(int from_fd, int to_fd) override;
  [[nodiscard]] SysResult<void> DoSetMark(int fd, std::string_view value) override;
  [[nodiscard]] SysResult<std::string> DoReadMark(int fd) override;
  [[nodiscard]] SysResult<void> DoRemoveMark(int fd) override;
  [[nodiscard]] SysResult<std::string> DoReadAccessAcl(int fd) override;
  [[nodiscard]] SysResult<void> DoSetAccessAcl(int fd, std::string_view value) override;
  [[nodiscard]] SysResult<std::size_t> DoReadAt(int fd, void* buffer, std::size_t size,
                                                std::uint64_t offset) override;
  [[nodiscard]] SysResult<FileInfo> DoStatFd(int fd) override;
  [[nodiscard]] SysResult<FileInfo> DoStatPath(const std::string& path) override;
  [[nodiscard]] SysResult<std::string> DoRealPath(const std::string& path) override;
  [[nodiscard]] SysResult<void> DoCheckWritable(const std::string& path) override;
  [[nodiscard]] SysResult<TempFile> DoCreateTemp(const std::string& folder,
                                                 std::string_view stem) override;
  [[nodiscard]] SysResult<void> DoNameTemp(TempFile& temp) override;
  [[nodiscard]] SysResult<std::size_t> DoWriteAt(int fd, const void* buffer, std::size_t size,
                                                 std::uint64_t offset) override;
  // A kernel copy reads and writes: a fault of either step fails it.
  [[nodiscard]] SysResult<std::size_t> DoCopyRange(int from, std::uint64_t from_offset, int to,
                                                   std::uint64_t to_offset,
                                                   std::size_t size) override;
  [[nodiscard]] SysResult<void> DoFsync(int fd) override;
  [[nodiscard]] SysResult<void> DoChangeMode(int fd, mode_t mode) override;
  [[nodiscard]] SysResult<void> DoClose(int fd) override;
  [[nodiscard]] SysResult<void> DoRename(const std::string& from, const std::string& to,
                                         RenameMode mode) override;
  [[nodiscard]] SysResult<void> DoFsyncFolder(const std::string& folder) override;
  [[nodiscard]] SysResult<void> DoUnlink(const std::string& path) override;
  [[nodiscard]] SysResult<std::vector<std::string>> DoListOldTemps(
      const std::string& folder, std::string_view stem, std::int64_t modified_before_ns) override;
  [[nodiscard]] SysResult<void> DoCreateLockFile(const std::string& path,
                                                 std::string_view contents) override;
  [[nodiscard]] SysResult<std::string> DoReadLockFile(const std::string& path,
                                                      std::size_t max_size) override;
  [[nodiscard]] SysResult<void> DoRemoveLockFile(const std::string& path) override;
  bool DoProcessExists(int pid) override;
  bool DoOfficeRunning(std::string_view login) override;

  std::shared_ptr<FileSystem> inner_;
  mutable std::mutex mutex_;  // guards the faults and the counts
  std::vector<Fault> faults_;
  std::array<int, kFsStepCount> calls_{};
  int injected_ = 0;
  std::uint64_t bytes_read_ = 0;
  bool fake_processes_ = false;
  std::vector<int> live_processes_;
  bool fake_offices_ = false;
  std::vector<std::string> office_users_;
};

}  // namespace engine
