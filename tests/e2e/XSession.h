#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ScratchFolder.h"

// A private X server (Xvfb) for one test, and what a user does on it: keyboard layouts, key
// presses through XTest, closing a window by its close box, screenshots. The X11 headers stay
// in XSession.cpp.
namespace e2e {

// An X window id.
using WindowId = unsigned long;

struct WindowGeometry {
  int x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const WindowGeometry&, const WindowGeometry&) = default;
};

// A child process started with an argument vector (no shell), ended by this object if it is
// still running when the object goes.
class Process {
 public:
  // Starts program; extra_environment entries ("NAME=value") override the inherited ones.
  static std::unique_ptr<Process> Start(const std::vector<std::string>& arguments,
                                        const std::map<std::string, std::string>& environment);
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t Pid() const { return pid_; }
  // The exit code once the process has ended within timeout; nullopt while it runs (or
  // when it died by a signal).
  std::optional<int> WaitForExit(std::chrono::milliseconds timeout);
  // Sends SIGTERM.
  void Terminate();

 private:
  explicit Process(pid_t pid) : pid_(pid) {}
  pid_t pid_;
  bool reaped_ = false;
  int status_ = 0;
};

// Runs a program to its end; its exit code, or -1.
int Run(const std::vector<std::string>& arguments);

class XSession {
 public:
  // Starts Xvfb on a display number it picks itself (-displayfd) with one 1280 × 1024 screen
  // at 96 dpi; nullptr when it cannot.
  static std::unique_ptr<XSession> Start();
  ~XSession();
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;

  // ":N"
  const std::string& Display() const { return display_name_; }

  // The groups of the layouts "us,ru".
  static constexpr int kLatinGroup = 0;
  static constexpr int kRussianGroup = 1;

  // setxkbmap -layout layouts ("us,ru"); true on success.
  bool SetLayouts(const std::string& layouts);
  // The active keyboard group, and making one active as a user's layout switch does.
  int Group() const;
  void LockGroup(int group);
  // Waits up to timeout for group to be the active one (a program switches the layout a
  // moment after its window appears); true when it is.
  bool WaitForGroup(int group, std::chrono::milliseconds timeout) const;

  // The first mapped top-level window whose name is title, other than other_than when given
  // (a message box captioned as the main window), waiting up to timeout.
  std::optional<WindowId> WaitForWindow(const std::string& title, std::chrono::milliseconds timeout,
                                        std::optional<WindowId> other_than = std::nullopt) const;
  // Whether a top-level window of that name is mapped now.
  bool HasWindow(const std::string& title) const;
  // Waits up to timeout for window to be no longer mapped (closed or hidden); true when it is.
  bool WaitUntilGone(WindowId window, std::chrono::milliseconds timeout) const;
  // Waits up to timeout for the keyboard focus to be in window or one of its children: keys
  // pressed before a new window has taken the focus go elsewhere. True when it is there.
  bool WaitForFocus(WindowId window, std::chrono::milliseconds timeout) const;
  WindowGeometry Geometry(WindowId window) const;

  enum class Hold { kNothing, kShift, kAlt };
  // Presses and releases the physical key of keysym_name in the first layout ("Escape", "p",
  // "Tab"), holding Shift or Alt; what it types depends on the active layout.
  void PressKey(const std::string& keysym_name, Hold hold = Hold::kNothing);
  // Types text key by key as a user does on the layouts "us,ru":
  // before a character that only the other layout has, switches the layout, and leaves it
  // where the last such character put it. The first character no key types, or nullopt
  // when all were typed.
  std::optional<char32_t> Type(std::string_view utf8);
  // What a window manager does for the close box: a WM_DELETE_WINDOW message.
  void CloseByCloseBox(WindowId window);
  // Saves the window's picture as a PNG file (ImageMagick's import).
  bool Screenshot(WindowId window, const std::string& png_path) const;
  // Waits up to timeout for the window's picture to stay the same over three looks 50 ms
  // apart: the program has taken the keys sent so far and painted what they did. True when
  // it has.
  bool WaitUntilStill(WindowId window, std::chrono::milliseconds timeout) const;

 private:
  XSession() = default;
  void Sync() const;
  // The window's pixels as bytes; empty when the window cannot be read.
  std::string Picture(WindowId window) const;

  std::unique_ptr<Process> server_;
  std::string display_name_;
  void* display_ = nullptr;  // Display*
};

// A fresh scratch folder (see test_support::ScratchFolder) under the system's temporary folder.
class TemporaryFolder {
 public:
  const std::filesystem::path& Path() const { return scratch_.path(); }

 private:
  test_support::ScratchFolder scratch_{"titlepage-e2e"};
};

}  // namespace e2e
