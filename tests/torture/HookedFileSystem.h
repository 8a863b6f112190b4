/*
 * Passes file system calls on to a real POSIX file system and lets a test watch them, or step in,
 * just before they happen. An override for a file step first goes through Enter, which notes the
 * step and runs the test's hook; then the same call is made on inner_ and its result is returned
 * unchanged. The list of steps therefore tells what was attempted, not what succeeded. A mutex
 * guards the list while threads add to it, but not the hook, so a test sets the hook before
 * threads share the object and reads the list once they are done.
 */
#pragma once

// The real file system with a hook before every call: it writes down which step each call was
// (the order of a clean run tells which calls come after the rename of a save), and may do
// something of its own first, as another program would (replace the document right before our
// rename, say). Threads may share one; the hook must then be safe to call from any of them.

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "io/FileSystem.h"

namespace torture {

class HookedFileSystem final : public engine::FileSystem {
 public:
  using FsStep = engine::FsStep;

  // The steps of every call so far, in order.
  std::vector<FsStep> steps;
  // Runs before each call, with the step and the path when the call names one ("" else).
  std::function<void(FsStep, const std::string&)> before;

 private:
  // The step is noted under the lock, but the hook runs after the lock is released. A hook may
  // keep its thread waiting for other threads to arrive; run under the lock, it would stop them
  // from entering their own calls, and the wait would not end.
  void Enter(FsStep step, const std::string& path = {}) {
    {
      const std::lock_guard<std::mutex> lock(steps_mutex_);
      steps.push_back(step);
    }
    // Calling an empty std::function throws std::bad_function_call, so the test lets a caller that
    // wants only the list of steps leave the hook unset.
    if (before) before(step, path);
  }

  // Guards the appends in Enter only. The list itself is public and read without this lock, so
  // reading it while another thread is still making calls would be a data race.
  std::mutex steps_mutex_;  // threads may share the file system

  engine::SysResult<int> DoOpenRead(const std::string& path) override {
    Enter(FsStep::kOpen, path);
    return inner_.OpenRead(path);
  }
  // Noted as kOpen, the same step as DoOpenRead, so the list alone does not tell the two kinds of
  // opening apart.
  engine::SysResult<int> DoOpenOwnFile(const std::string& path) override {
    Enter(FsStep::kOpen, path);
    return inner_.OpenOwnFile(path);
  }
  engine::SysResult<int> DoOpenWrite(const std::string& path) override {
    Enter(FsStep::kOpenWrite, path);
    return inner_.OpenWrite(path);
  }
  // Calls that work on a descriptor have no path to give, so the hook gets "" here and in the
  // others that take only an fd.
  engine::SysResult<void> DoTruncate(int fd, std::uint64_t size) override {
    Enter(FsStep::kTruncate);
    return inner_.Truncate(fd, size);
  }
  engine::SysResult<void> DoChangeOwner(int fd, uid_t owner, gid_t group) override {
    Enter(FsStep::kChown);
    return inner_.ChangeOwner(fd, owner, group);
  }
  // Copying attributes, the three mark calls and the two access list calls share the step
  // kAttributes. A hook that waits for one of them by step alone also fires for the other five.
  engine::SysResult<void> DoCopyAttributes(int from_fd, int to_fd) override {
    Enter(FsStep::kAttributes);
    return inner_.CopyAttributes(from_fd, to_fd);
  }
  engine::SysResult<void> DoSetMark(int fd, std::string_view value) override {
    Enter(FsStep::kAttributes);
    return inner_.SetMark(fd, value);
  }
  engine::SysResult<std::string> DoReadMark(int fd) override {
    Enter(FsStep::kAttributes);
    return inner_.ReadMark(fd);
  }
  engine::SysResult<void> DoRemoveMark(int fd) override {
    Enter(FsStep::kAttributes);
    return inner_.RemoveMark(fd);
  }
  engine::SysResult<std::string> DoReadAccessAcl(int fd) override {
    Enter(FsStep::kAttributes);
    return inner_.ReadAccessAcl(fd);
  }
  engine::SysResult<void> DoSetAccessAcl(int fd, std::string_view value) override {
    Enter(FsStep::kAttributes);
    return inner_.SetAccessAcl(fd, value);
  }
  engine::SysResult<std::size_t> DoReadAt(int fd, void* buffer, std::size_t size,
                                          std::uint64_t offset) override {
    Enter(FsStep::kRead);
    return inner_.ReadAt(fd, buffer, size, offset);
  }
  engine::SysResult<engine::FileInfo> DoStatFd(int fd) override {
    Enter(FsStep::kStat);
    return inner_.StatFd(fd);
  }
  engine::SysResult<engine::FileInfo> DoStatPath(const std::string& path) override {
    Enter(FsStep::kStat, path);
    return inner_.StatPath(path);
  }
  engine::SysResult<std::string> DoRealPath(const std::string& path) override {
    Enter(FsStep::kRealPath, path);
    return inner_.RealPath(path);
  }
  engine::SysResult<void> DoCheckWritable(const std::string& path) override {
    Enter(FsStep::kAccess, path);
    return inner_.CheckWritable(path);
  }
  engine::SysResult<engine::TempFile> DoCreateTemp(const std::string& folder,
                                                   std::string_view stem) override {
    // The folder is reported, because the file to be made has no name yet when the hook runs.
    Enter(FsStep::kCreateTemp, folder);
    return inner_.CreateTemp(folder, stem);
  }
  engine::SysResult<void> DoNameTemp(engine::TempFile& temp) override {
    Enter(FsStep::kNameTemp, temp.path);
    return inner_.NameTemp(temp);
  }

  engine::SysResult<std::size_t> DoWriteAt(int fd, const void* buffer, std::size_t size,
                                           std::uint64_t offset) override {
    Enter(FsStep::kWrite);
    return inner_.WriteAt(fd, buffer, size, offset);
  }
  engine::SysResult<void> DoFsync(int fd) override {
    Enter(FsStep::kFsync);
    return inner_.Fsync(fd);
  }
  engine::SysResult<void> DoChangeMode(int fd, mode_t mode) override {
    Enter(FsStep::kChmod);
    return inner_.ChangeMode(fd, mode);
  }
  engine::SysResult<void> DoClose(int fd) override {
    Enter(FsStep::kClose);
    return inner_.Close(fd);
  }
  engine::SysResult<void> DoRename(const std::string& from, const std::string& to,
                                   engine::RenameMode mode) override {
    // The hook is told the target, not the source, so a test can key its notes by the document
    // about to be replaced.
    Enter(FsStep::kRename, to);
    return inner_.Rename(from, to, mode);
  }
  engine::SysResult<void> DoFsyncFolder(const std::string& folder) override {
    Enter(FsStep::kFsyncFolder, folder);
    return inner_.FsyncFolder(folder);
  }
  engine::SysResult<void> DoUnlink(const std::string& path) override {
    Enter(FsStep::kUnlink, path);
    return inner_.Unlink(path);
  }
  engine::SysResult<std::vector<std::string>> DoListOldTemps(
      const std::string& folder, std::string_view stem, std::int64_t modified_before_ns) override {
    Enter(FsStep::kListTemps, folder);
    return inner_.ListOldTemps(folder, stem, modified_before_ns);
  }
  engine::SysResult<void> DoCreateLockFile(const std::string& path,
                                           std::string_view contents) override {
    Enter(FsStep::kLockCreate, path);
    return inner_.CreateLockFile(path, contents);
  }
  engine::SysResult<std::string> DoReadLockFile(const std::string& path,
                                                std::size_t max_size) override {
    Enter(FsStep::kLockRead, path);
    return inner_.ReadLockFile(path, max_size);
  }
  engine::SysResult<void> DoRemoveLockFile(const std::string& path) override {
    Enter(FsStep::kLockRemove, path);
    return inner_.RemoveLockFile(path);
  }
  // These two queries ask about processes, not files. They go straight to inner_, leaving no step
  // in the list and running no hook.
  bool DoProcessExists(int pid) override { return inner_.ProcessExists(pid); }
  bool DoOfficeRunning(std::string_view login) override { return inner_.OfficeRunning(login); }

  engine::PosixFileSystem inner_;
};

}  // namespace torture
