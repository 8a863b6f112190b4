/*
 * Wraps another file system and lets a test make chosen calls fail. The file operations first go
 * through Enter, which counts the call under its step and looks for a planned fault; a hit becomes
 * the returned error, and otherwise the call goes on to inner_ with its arguments unchanged. One
 * mutex covers faults, counts and the byte total and is released before inner_ is called, so
 * threads do not wait for each other's I/O. The process and office questions bypass Enter: they
 * answer from a test's list once one is set.
 */
#include "FaultInjectingFileSystem.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace engine {

// A null inner is replaced here, so the overrides can use inner_ without a check.
FaultInjectingFileSystem::FaultInjectingFileSystem(std::shared_ptr<FileSystem> inner)
    : inner_(inner ? std::move(inner) : std::make_shared<PosixFileSystem>()) {}

// nth is compared with the running count, not with the calls made after planning: if 5 writes are
// already counted, a kOnce fault for write 3 stays silent until ResetCounts. error must not be 0,
// which Enter uses for a call that passes.
void FaultInjectingFileSystem::FailCall(FsStep step, int nth, int error, FaultRepeat repeat) {
  const std::lock_guard<std::mutex> lock(mutex_);
  faults_.push_back(Fault{step, nth, error, repeat});
}

void FaultInjectingFileSystem::ClearFaults() {
  const std::lock_guard<std::mutex> lock(mutex_);
  faults_.clear();
}

// Planned faults survive and become due again: a kOnce fault on call 2 that has already fired
// fires once more on the second call after the reset. The total of injected failures is kept too.
void FaultInjectingFileSystem::ResetCounts() {
  const std::lock_guard<std::mutex> lock(mutex_);
  calls_.fill(0);
  bytes_read_ = 0;
}

int FaultInjectingFileSystem::Calls(FsStep step) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return calls_[static_cast<std::size_t>(step)];
}

// An empty list still switches the fake on, and then no pid counts as alive.
void FaultInjectingFileSystem::SetLiveProcesses(std::vector<int> pids) {
  fake_processes_ = true;
  live_processes_ = std::move(pids);
}

void FaultInjectingFileSystem::SetOfficeUsers(std::vector<std::string> logins) {
  fake_offices_ = true;
  office_users_ = std::move(logins);
}

int FaultInjectingFileSystem::InjectedFailures() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return injected_;
}

std::uint64_t FaultInjectingFileSystem::BytesRead() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return bytes_read_;
}

// Counting and matching happen under one lock, so two threads cannot get the same call number. The
// count goes up first, which makes the first call number 1 and includes calls that then fail.
int FaultInjectingFileSystem::Enter(FsStep step) {
  const std::lock_guard<std::mutex> lock(mutex_);
  const int call = ++calls_[static_cast<std::size_t>(step)];
  for (const Fault& fault : faults_) {
    if (fault.step != step) continue;
    // With nth 3, kOnce fails call 3 and lets call 4 through, while kEveryCallFromThen fails 3, 4
    // and on.
    const bool hit = fault.repeat == FaultRepeat::kOnce ? call == fault.nth : call >= fault.nth;
    if (hit) {
      ++injected_;
      // The first match in the order of planning wins when two faults cover the same call.
      return fault.error;
    }
  }
  return 0;
}

// Returns from the enclosing method on a hit, so inner_ is not called. The unexpected<int>
// converts to a SysResult of whatever value type the method gives, and the variable lives in the
// if alone, which lets DoCopyRange use the macro twice.
#define TITLEPAGE_INJECT(step)                                       \
  if (const int injected_error = Enter(step); injected_error != 0) { \
    return tl::unexpected<int>(injected_error);                      \
  }

SysResult<int> FaultInjectingFileSystem::DoOpenRead(const std::string& path) {
  TITLEPAGE_INJECT(FsStep::kOpen);
  return inner_->OpenRead(path);
}
// Shares the kOpen count with DoOpenRead: after one of each, the next of either is call 3.
SysResult<int> FaultInjectingFileSystem::DoOpenOwnFile(const std::string& path) {
  TITLEPAGE_INJECT(FsStep::kOpen);
  return inner_->OpenOwnFile(path);
}
SysResult<int> FaultInjectingFileSystem::DoOpenWrite(const std::string& path) {
  TITLEPAGE_INJECT(FsStep::kOpenWrite);
  return inner_->OpenWrite(path);
}
SysResult<void> FaultInjectingFileSystem::DoTruncate(int fd, std::uint64_t size) {
  TITLEPAGE_INJECT(FsStep::kTruncate);
  return inner_->Truncate(fd, size);
}
SysResult<void> FaultInjectingFileSystem::DoChangeOwner(int fd, uid_t owner, gid_t group) {
  TITLEPAGE_INJECT(FsStep::kChown);
  return inner_->ChangeOwner(fd, owner, group);
}
// This and the mark and access ACL methods below all count as kAttributes, so nth runs across the
// mix: after a CopyAttributes and a SetMark, a ReadMark is call 3.
SysResult<void> FaultInjectingFileSystem::DoCopyAttributes(int from_fd, int to_fd) {
  TITLEPAGE_INJECT(FsStep::kAttributes);
  return inner_->CopyAttributes(from_fd, to_fd);
}
SysResult<void> FaultInjectingFileSystem::DoSetMark(int fd, std::string_view value) {
  TITLEPAGE_INJECT(FsStep::kAttributes);
  return inner_->SetMark(fd, value);
}
SysResult<std::string> FaultInjectingFileSystem::DoReadMark(int fd) {
  TITLEPAGE_INJECT(FsStep::kAttributes);
  return inner_->ReadMark(fd);
}
SysResult<void> FaultInjectingFileSystem::DoRemoveMark(int fd) {
  TITLEPAGE_INJECT(FsStep::kAttributes);
  return inner_->RemoveMark(fd);
}
SysResult<std::string> FaultInjectingFileSystem::DoReadAccessAcl(int fd) {
  TITLEPAGE_INJECT(FsStep::kAttributes);
  return inner_->ReadAccessAcl(fd);
}
SysResult<void> FaultInjectingFileSystem::DoSetAccessAcl(int fd, std::string_view value) {
  TITLEPAGE_INJECT(FsStep::kAttributes);
  return inner_->SetAccessAcl(fd, value);
}
SysResult<std::size_t> FaultInjectingFileSystem::DoReadAt(int fd, void* buffer, std::size_t size,
                                                          std::uint64_t offset) {
  TITLEPAGE_INJECT(FsStep::kRead);
  SysResult<std::size_t> got = inner_->ReadAt(fd, buffer, size, offset);
  // Only bytes really got are added: a read that asks for 100 and gets 10 adds 10, and a failed
  // one adds nothing.
  if (got) {
    const std::lock_guard<std::mutex> lock(mutex_);
    bytes_read_ += *got;
  }
  return got;
}
SysResult<FileInfo> FaultInjectingFileSystem::DoStatFd(int fd) {
  TITLEPAGE_INJECT(FsStep::kStat);
  return inner_->StatFd(fd);
}
SysResult<FileInfo> FaultInjectingFileSystem::DoStatPath(const std::string& path) {
  TITLEPAGE_INJECT(FsStep::kStat);
  return inner_->StatPath(path);
}
SysResult<std::string> FaultInjectingFileSystem::DoRealPath(const std::string& path) {
  TITLEPAGE_INJECT(FsStep::kRealPath);
  return inner_->RealPath(path);
}
SysResult<void> FaultInjectingFileSystem::DoCheckWritable(const std::string& path) {
  TITLEPAGE_INJECT(FsStep::kAccess);
  return inner_->CheckWritable(path);
}
SysResult<TempFile> FaultInjectingFileSystem::DoCreateTemp(const std::string& folder,
                                                           std::string_view stem) {
  TITLEPAGE_INJECT(FsStep::kCreateTemp);
  return inner_->CreateTemp(folder, stem);
}
SysResult<void> FaultInjectingFileSystem::DoNameTemp(TempFile& temp) {
  TITLEPAGE_INJECT(FsStep::kNameTemp);
  return inner_->NameTemp(temp);
}
SysResult<std::size_t> FaultInjectingFileSystem::DoWriteAt(int fd, const void* buffer,
                                                           std::size_t size, std::uint64_t offset) {
  TITLEPAGE_INJECT(FsStep::kWrite);
  return inner_->WriteAt(fd, buffer, size, offset);
}
SysResult<std::size_t> FaultInjectingFileSystem::DoCopyRange(int from, std::uint64_t from_offset,
                                                             int to, std::uint64_t to_offset,
                                                             std::size_t size) {
  // The read fault is checked first and returns at once, so a copy failed there adds 1 to kRead
  // and nothing to kWrite, while one that passes adds 1 to both. Copied bytes do not go into
  // bytes_read_.
  TITLEPAGE_INJECT(FsStep::kRead);
  TITLEPAGE_INJECT(FsStep::kWrite);
  return inner_->CopyRange(from, from_offset, to, to_offset, size);
}
SysResult<void> FaultInjectingFileSystem::DoFsync(int fd) {
  TITLEPAGE_INJECT(FsStep::kFsync);
  return inner_->Fsync(fd);
}
SysResult<void> FaultInjectingFileSystem::DoChangeMode(int fd, mode_t mode) {
  TITLEPAGE_INJECT(FsStep::kChmod);
  return inner_->ChangeMode(fd, mode);
}
SysResult<void> FaultInjectingFileSystem::DoClose(int fd) {
  // A failed close still releases the descriptor, as the real call does.
  if (const int injected_error = Enter(FsStep::kClose); injected_error != 0) {
    (void)inner_->Close(fd);
    // The planned errno is returned whatever the inner close gave, and the caller must not close
    // fd again.
    return tl::unexpected<int>(injected_error);
  }
  return inner_->Close(fd);
}
SysResult<void> FaultInjectingFileSystem::DoRename(const std::string& from, const std::string& to,
                                                   RenameMode mode) {
  TITLEPAGE_INJECT(FsStep::kRename);
  return inner_->Rename(from, to, mode);
}
SysResult<void> FaultInjectingFileSystem::DoFsyncFolder(const std::string& folder) {
  TITLEPAGE_INJECT(FsStep::kFsyncFolder);
  return inner_->FsyncFolder(folder);
}
SysResult<void> FaultInjectingFileSystem::DoUnlink(const std::string& path) {
  TITLEPAGE_INJECT(FsStep::kUnlink);
  return inner_->Unlink(path);
}
SysResult<std::vector<std::string>> FaultInjectingFileSystem::DoListOldTemps(
    const std::string& folder, std::string_view stem, std::int64_t modified_before_ns) {
  TITLEPAGE_INJECT(FsStep::kListTemps);
  return inner_->ListOldTemps(folder, stem, modified_before_ns);
}
SysResult<void> FaultInjectingFileSystem::DoCreateLockFile(const std::string& path,
                                                           std::string_view contents) {
  TITLEPAGE_INJECT(FsStep::kLockCreate);
  return inner_->CreateLockFile(path, contents);
}
SysResult<std::string> FaultInjectingFileSystem::DoReadLockFile(const std::string& path,
                                                                std::size_t max_size) {
  TITLEPAGE_INJECT(FsStep::kLockRead);
  return inner_->ReadLockFile(path, max_size);
}
SysResult<void> FaultInjectingFileSystem::DoRemoveLockFile(const std::string& path) {
  TITLEPAGE_INJECT(FsStep::kLockRemove);
  return inner_->RemoveLockFile(path);
}

#undef TITLEPAGE_INJECT

bool FaultInjectingFileSystem::DoProcessExists(int pid) {
  if (!fake_processes_) return inner_->ProcessExists(pid);
  return std::find(live_processes_.begin(), live_processes_.end(), pid) != live_processes_.end();
}

bool FaultInjectingFileSystem::DoOfficeRunning(std::string_view login) {
  if (!fake_offices_) return inner_->OfficeRunning(login);
  // Logins are compared exactly, case included.
  return std::find(office_users_.begin(), office_users_.end(), login) != office_users_.end();
}

}  // namespace engine
