#pragma once

// A LibreOffice process that we started: spawned from an argument vector (no shell) in a
// process group of its own, so that the launcher and soffice.bin it starts end together.

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "word/Error.h"

namespace office {

// The first executable file named name in the folders, in order; nullopt when none holds one.
std::optional<std::string> FindProgram(const std::string& name,
                                       const std::vector<std::string>& folders);

class OfficeProcess {
 public:
  // Starts program with arguments (argv[0] is program) in a new process group, in this
  // process's environment with the NAME=value entries of changes put in.
  [[nodiscard]] static word::Result<std::unique_ptr<OfficeProcess>> Start(
      const std::string& program, const std::vector<std::string>& arguments,
      const std::vector<std::string>& changes = {});
  // Kills the process group when it still runs.
  ~OfficeProcess();
  OfficeProcess(const OfficeProcess&) = delete;
  OfficeProcess& operator=(const OfficeProcess&) = delete;

  int pid() const { return pid_; }
  // True while the launcher has not exited (it exits when soffice.bin does).
  bool Running();
  // Waits until the process has exited, at most limit; true when it has.
  bool WaitForExit(std::chrono::milliseconds limit);
  // Sends SIGKILL to the whole process group, waits (a few seconds at most) until no member
  // of it lives on, and reaps the launcher.
  void Kill();
  // Lets the process run on after this object is gone (a LibreOffice handed to the user).
  void Detach() { reaped_ = true; }
  // Sends SIGKILL to the whole process group without waiting: for the watchdog's thread,
  // while a call is blocked on the process.
  void Signal();
  // Notes the sockets of LibreOffice's single-instance pipe that the group has bound
  // (/tmp/OSL_PIPE_<uid>_SingleOfficeIPC_…, one for each profile): LibreOffice leaves them
  // behind when it ends, and Kill removes them once the group is gone.
  void NoteSingleInstanceSockets();

 private:
  explicit OfficeProcess(int pid) : pid_(pid) {}
  void Reap(int options);
  // True while a process of the group other than a zombie exists.
  bool GroupLives() const;
  // The ids of the group's processes other than zombies.
  std::vector<int> GroupMembers() const;
  // Removes the noted sockets that are still sockets of this user.
  void RemoveSingleInstanceSockets();

  int pid_ = 0;
  std::mutex reap_mutex_;
  std::atomic<bool> reaped_{false};
  std::vector<std::string> single_instance_sockets_;
};

}  // namespace office
