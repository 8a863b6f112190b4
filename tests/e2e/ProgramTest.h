#pragma once

// The fixture of the end-to-end tests: a private X server, a home folder of its own for the
// program's settings and runtime files, and the desktop program started on them.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "XSession.h"

namespace e2e {

// The main window's title; the program's message boxes carry it too.
inline constexpr char kProgramTitle[] = "2017 TaLiK FERNO";

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    session_ = XSession::Start();
    ASSERT_NE(session_, nullptr) << "Xvfb did not start";
    ASSERT_FALSE(home_.Path().empty());
    std::filesystem::create_directories(ConfigFolder());
    std::filesystem::create_directories(RuntimeFolder());
    std::filesystem::permissions(RuntimeFolder(), std::filesystem::perms::owner_all);
  }

  std::filesystem::path ConfigFolder() const { return home_.Path() / "config"; }
  std::filesystem::path RuntimeFolder() const { return home_.Path() / "runtime"; }
  std::filesystem::path SettingsFile() const { return ConfigFolder() / "2017 TaLiK FERNO.conf"; }

  // What the settings file holds under ORBITMain/ORBITOpenDir, or nullopt.
  std::optional<std::string> StoredOpenDir() const {
    std::ifstream file(SettingsFile());
    std::string line;
    bool in_section = false;
    while (std::getline(file, line)) {
      if (!line.empty() && line.front() == '[') in_section = line == "[ORBITMain]";
      if (in_section && line.starts_with("ORBITOpenDir=")) return line.substr(13);
    }
    return std::nullopt;
  }

  // Starts titlepage on the session and waits for its first window: the main window, or the
  // message box of a failed start-up.
  std::optional<WindowId> StartProgram() {
    using namespace std::chrono_literals;
    program_ =
        Process::Start({TITLEPAGE_GUI_BINARY}, {{"DISPLAY", session_->Display()},
                                                {"QT_QPA_PLATFORM", "xcb"},
                                                {"XDG_CONFIG_HOME", ConfigFolder().string()},
                                                {"XDG_RUNTIME_DIR", RuntimeFolder().string()}});
    if (!program_) return std::nullopt;
    const std::optional<WindowId> window = session_->WaitForWindow(kProgramTitle, 20s);
    // Keys pressed before the new window has the keyboard focus would go nowhere.
    EXPECT_TRUE(!window || session_->WaitForFocus(*window, 5s))
        << "the window did not take the keyboard focus";
    return window;
  }

  std::unique_ptr<XSession> session_;
  TemporaryFolder home_;
  std::unique_ptr<Process> program_;
};

}  // namespace e2e
