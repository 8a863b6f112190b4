// Other programs at the same document: one that replaces or changes the file between our open
// and our save (the save is refused and both versions are kept; a change in the moment before
// our rename is a known open fault, which one row tracks), two titlepage-cli set at once
// (one waits its turn or fails clearly, none loses the other's change), and a document open in
// a real LibreOffice (our open is refused, saying who holds it and since when).

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "HookedFileSystem.h"
#include "TortureSupport.h"
#include "engine/EmbeddedProvider.h"
#include "io/LockFile.h"
#include "word/Errors.h"

namespace torture {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr const char* kFileName = "diploma.docx";
constexpr const char* kOurTopic = "Тема, которую сохраняем мы";

std::string Sample() {
  return ReadBytes(std::string(TITLEPAGE_SOURCE_DIR) + "/examples/diploma.docx");
}

// ---- changed between open and save -------------------------------------------------------

// Whether a row shows what the save does, or a known fault that is still open: the row then
// checks that the fault still happens, and fails once it is fixed (make it an ordinary row).
enum class RowKind { kHolds, kKnownOpenFault };

// What the other program does to the document, and when: right after our open, or in the
// middle of our save (before the step named).
struct ChangeRow {
  const char* name;
  std::optional<engine::FsStep> during;  // nullopt: between open and save
  // Changes the file at path; returns what is there afterwards (nullopt: nothing).
  std::function<std::optional<std::string>(const std::string& path)> change;
  RowKind kind = RowKind::kHolds;
  friend void PrintTo(const ChangeRow& row, std::ostream* out) { *out << row.name; }
};

std::optional<std::string> ReplaceByRename(const std::string& path) {
  std::string other = Sample();
  other += std::string(64, '\0');  // another version: a zip with trailing bytes still opens
  WriteBytes(path + ".other", other);
  std::filesystem::rename(path + ".other", path);
  return other;
}

std::optional<std::string> AppendInPlace(const std::string& path) {
  std::ofstream(path, std::ios::binary | std::ios::app) << "appended by another program";
  return ReadBytes(path);
}

std::optional<std::string> RewriteInPlaceSameSize(const std::string& path) {
  // Same inode, same size, other bytes, and a later modification time.
  std::string bytes = ReadBytes(path);
  bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x55);
  const std::filesystem::file_time_type before = std::filesystem::last_write_time(path);
  const int fd = ::open(path.c_str(), O_WRONLY);
  EXPECT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
  // A write within the file system's clock tick keeps the time: the later time is set.
  std::filesystem::last_write_time(path, before + seconds(1));
  return bytes;
}

std::optional<std::string> Delete(const std::string& path) {
  std::filesystem::remove(path);
  return std::nullopt;
}

class ChangedUnderUsTest : public testing::TestWithParam<ChangeRow> {};

TEST_P(ChangedUnderUsTest, TheSaveIsRefusedAndBothVersionsAreKept) {
  const ChangeRow& row = GetParam();
  ScratchFolder folder("changed");
  const std::string path = folder / kFileName;
  WriteBytes(path, Sample());

  auto fs = std::make_shared<HookedFileSystem>();
  std::optional<std::string> theirs;
  bool changed = false;
  engine::EngineOptions options;
  options.file_system = fs;
  engine::EmbeddedProvider provider(options);
  word::ApplicationPtr application = provider.CreateInstance();
  auto opened = application->DocumentsOpen(path);
  ASSERT_TRUE(opened.has_value()) << opened.error().description;
  word::DocumentPtr document = *opened;
  ASSERT_TRUE(document->SetCustomProperty("тема", std::string(kOurTopic)).has_value());

  if (row.during) {
    fs->before = [&](engine::FsStep step, const std::string&) {
      if (step == *row.during && !changed) {
        changed = true;
        theirs = row.change(path);
      }
    };
  } else {
    theirs = row.change(path);
    changed = true;
  }
  const word::Status saved = document->Save();
  fs->before = nullptr;
  ASSERT_TRUE(changed) << "the save never reached that step";
  if (row.kind == RowKind::kKnownOpenFault) {
    // Between the save's last look at the file and its rename (which has no conditional
    // form) another program's write goes unnoticed, and our version replaces theirs.
    EXPECT_TRUE(saved.has_value() && theirs && ReadBytes(path) != *theirs)
        << "the known fault is fixed: the other program's version survived; make this row an "
           "ordinary one";
    (void)application->Quit();
    return;
  }
  ASSERT_FALSE(saved.has_value()) << "our save went over the other program's version";
  EXPECT_EQ(word::CodeOf(saved.error()), word::ErrorCode::kChangedByAnotherProgram)
      << saved.error().description;

  // Theirs on disk, ours still in the open document.
  if (theirs) {
    EXPECT_TRUE(ReadBytes(path) == *theirs) << "the other program's version was touched";
  } else {
    EXPECT_FALSE(std::filesystem::exists(path)) << "our save brought a deleted file back";
  }
  auto ours = document->GetCustomProperty("тема");
  ASSERT_TRUE(ours.has_value());
  EXPECT_EQ(word::RenderAsText(*ours), kOurTopic);
  EXPECT_TRUE(document->Close().has_value());
  (void)application->Quit();
  std::vector<std::string> expected;
  if (theirs) expected.push_back(kFileName);
  EXPECT_EQ(TreeListing(folder.path()), expected) << "a temporary or lock file stayed";
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ChangedUnderUsTest,
    testing::Values(ChangeRow{"replaced_by_a_rename", std::nullopt, ReplaceByRename},
                    ChangeRow{"appended_to", std::nullopt, AppendInPlace},
                    ChangeRow{"rewritten_in_place_at_the_same_size", std::nullopt,
                              RewriteInPlaceSameSize},
                    ChangeRow{"deleted", std::nullopt, Delete},
                    ChangeRow{"replaced_while_our_temporary_file_is_written",
                              engine::FsStep::kCreateTemp, ReplaceByRename},
                    ChangeRow{"replaced_just_before_our_temporary_file_is_synced",
                              engine::FsStep::kFsync, ReplaceByRename},
                    ChangeRow{"deleted_just_before_our_temporary_file_is_synced",
                              engine::FsStep::kFsync, Delete},
                    ChangeRow{"known_open_fault_replaced_just_before_our_rename",
                              engine::FsStep::kRename, ReplaceByRename, RowKind::kKnownOpenFault}),
    [](const testing::TestParamInfo<ChangeRow>& row) { return std::string(row.param.name); });

// ---- two titlepage-cli set at once -------------------------------------------------------

struct Writer {
  const char* assignment;  // what it sets
  const char* shown;       // the line show prints for it afterwards
};

constexpr Writer kWriters[] = {
    {"тема=Тема первого процесса", "тема: Тема первого процесса"},
    {"уч-ном=9", "уч-ном: 9"},
};

TEST(TwoSetsAtOnceTest, OneWaitsOrFailsClearlyAndNoneLosesTheOthersChange) {
  const std::string cli = CliPath();
  if (cli.empty()) GTEST_SKIP() << "this build has no titlepage-cli";
  int refusals = 0;
  constexpr int kTrials = 40;
  constexpr const char* kLinkName = "second-link.docx";
  for (int trial = 0; trial < kTrials; ++trial) {
    // The second half has a second hard link, so that both saves write the document in place.
    const bool linked = trial >= kTrials / 2;
    SCOPED_TRACE("trial " + std::to_string(trial) + (linked ? ", hard-linked" : ""));
    ScratchFolder folder("two-sets");
    const std::string path = folder / kFileName;
    WriteBytes(path, Sample());
    if (linked) std::filesystem::create_hard_link(path, folder / kLinkName);
    // The second starts up to 19 ms after the first, so that they meet at every stage.
    std::vector<ProcessResult> results(2);
    std::thread first([&] {
      results[0] = RunProcess({cli, "set", path, kWriters[0].assignment}, seconds(60));
    });
    std::this_thread::sleep_for(milliseconds(trial % (kTrials / 2)));
    results[1] = RunProcess({cli, "set", path, kWriters[1].assignment}, seconds(60));
    first.join();

    const ProcessResult show = RunProcess({cli, "show", path}, seconds(30));
    ASSERT_EQ(show.exit_code, 0) << "the document no longer opens: " << show.err;
    int succeeded = 0;
    for (int i = 0; i < 2; ++i) {
      const ProcessResult& run = results[static_cast<std::size_t>(i)];
      ASSERT_FALSE(run.timed_out || run.signal != 0) << "writer " << i << " hung or crashed";
      const bool present =
          show.out.find(std::string(kWriters[i].shown) + "\n") != std::string::npos;
      if (run.exit_code == 0) {
        ++succeeded;
        EXPECT_TRUE(present) << "writer " << i << " succeeded, but its change was lost:\n"
                             << show.out;
        continue;
      }
      ++refusals;
      EXPECT_FALSE(present) << "writer " << i << " failed, yet its change is in the file";
      const std::vector<std::string> lines = Lines(run.err);
      ASSERT_EQ(lines.size(), 1u) << run.err;
      const std::optional<int> number = ErrorNumberOf(lines[0]);
      ASSERT_TRUE(number.has_value()) << lines[0];
      EXPECT_TRUE(*number == word::Number(word::ErrorCode::kLockedByAnotherProgram) ||
                  *number == word::Number(word::ErrorCode::kChangedByAnotherProgram))
          << lines[0];
    }
    EXPECT_GE(succeeded, 1) << "both writers failed";
    std::vector<std::string> expected = {kFileName};
    if (linked) {
      expected.push_back(kLinkName);  // sorted after the document
      EXPECT_TRUE(ReadBytes(folder / kLinkName) == ReadBytes(path)) << "the link was split";
    }
    EXPECT_EQ(TreeListing(folder.path()), expected) << "a temporary or lock file stayed";
  }
  // Otherwise the two never met, and the test showed nothing.
  EXPECT_GT(refusals, 0) << "no trial had the two writers at the document at once";
}

// ---- held by another program -------------------------------------------------------------

// A LibreOffice started for the test, with a profile of its own, in a process group of its
// own, stopped by that group's id.
class LibreOffice {
 public:
  LibreOffice(const std::filesystem::path& profile, const std::string& document) {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setsid();
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, STDIN_FILENO);
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDERR_FILENO);
      const std::string installation = "-env:UserInstallation=file://" + profile.string();
      ::execlp("soffice", "soffice", "--headless", "--norestore", "--nologo", "--nodefault",
               installation.c_str(), document.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~LibreOffice() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGTERM);
    for (int i = 0; i < 100 && ::kill(-pid_, 0) == 0; ++i) {
      ::waitpid(pid_, nullptr, WNOHANG);
      std::this_thread::sleep_for(milliseconds(100));
    }
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  LibreOffice(const LibreOffice&) = delete;
  LibreOffice& operator=(const LibreOffice&) = delete;

 private:
  pid_t pid_ = -1;
};

bool SofficeInstalled() {
  return RunProcess({"/bin/sh", "-c", "command -v soffice"}, seconds(10)).exit_code == 0;
}

// titlepage-cli shows the document, saying in one line who holds it and since when, and
// refuses set with one such line; the file stays as it was.
void ExpectRefusedAsHeld(const std::string& path, const std::string& bytes,
                         const std::vector<std::string>& said) {
  const std::string cli = CliPath();
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{cli, "show", path},
        std::vector<std::string>{cli, "set", path, "тема=Не должна записаться"}}) {
    SCOPED_TRACE(command[1]);
    const ProcessResult run = RunProcess(command, seconds(30));
    const bool show = command[1] == "show";
    EXPECT_EQ(run.exit_code, show ? 0 : 1);
    if (show) {
      EXPECT_NE(run.out.find("тема: "), std::string::npos) << run.out;
    }
    const std::vector<std::string> lines = Lines(run.err);
    ASSERT_EQ(lines.size(), 1u) << run.err;
    if (!show) {
      EXPECT_EQ(ErrorNumberOf(lines[0]), word::Number(word::ErrorCode::kLockedByAnotherProgram))
          << lines[0];
    }
    for (const std::string& part : said) {
      EXPECT_NE(lines[0].find(part), std::string::npos) << "«" << part << "» not in: " << lines[0];
    }
    EXPECT_TRUE(ReadBytes(path) == bytes) << "the held document changed";
  }
}

TEST(HeldByAnotherProgramTest, OpenInLibreOfficeOurOpenIsRefusedWithWhoAndSinceWhen) {
  if (CliPath().empty()) GTEST_SKIP() << "this build has no titlepage-cli";
  if (!SofficeInstalled()) GTEST_SKIP() << "LibreOffice is not installed";
  ScratchFolder folder("libreoffice");
  const std::string path = folder / kFileName;
  const std::string bytes = Sample();
  WriteBytes(path, bytes);
  const std::string lock = engine::LockFilePath(path);
  LibreOffice office(folder.path() / "profile", path);
  const auto deadline = std::chrono::steady_clock::now() + seconds(90);
  while (!std::filesystem::exists(lock) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(100));
  }
  ASSERT_TRUE(std::filesystem::exists(lock)) << "LibreOffice did not open the document";
  // LibreOffice's line: name, login, host, "DD.MM.YYYY HH:MM", profile URL; the file may
  // exist a moment before the line is whole.
  const std::regex whole_line(R"(^[^,]*,([^,]+),[^,]*,([0-9.]+ [0-9:]+),)");
  std::string line = ReadBytes(lock);
  std::smatch fields;
  while (!std::regex_search(line, fields, whole_line) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(20));
    line = ReadBytes(lock);
  }
  ASSERT_TRUE(std::regex_search(line, fields, whole_line)) << line;
  ExpectRefusedAsHeld(path, bytes, {fields[1].str(), fields[2].str()});
  // Its LibreOffice runs: the lock holds, and no --ignore-lock opens over it.
  const ProcessResult forced = RunProcess(
      {CliPath(), "set", path, "тема=Не должна записаться", "--ignore-lock"}, seconds(30));
  EXPECT_EQ(forced.exit_code, 1) << forced.err;
  EXPECT_NE(forced.err.find("открыт в другой программе: LibreOffice"), std::string::npos)
      << forced.err;
  EXPECT_TRUE(ReadBytes(path) == bytes);
}

TEST(HeldByAnotherProgramTest, OpenInWordOurOpenIsRefused) {
  if (CliPath().empty()) GTEST_SKIP() << "this build has no titlepage-cli";
  ScratchFolder folder("word-owner");
  const std::string path = folder / kFileName;
  const std::string bytes = Sample();
  WriteBytes(path, bytes);
  // Word's owner file: the user name's length, the name, padding.
  std::string owner = "\x06";
  owner += "Petrov";
  owner.resize(162, '\0');
  WriteBytes(engine::WordOwnerFilePath(path), owner);
  ExpectRefusedAsHeld(path, bytes, {"Microsoft Word"});
  EXPECT_TRUE(std::filesystem::exists(engine::WordOwnerFilePath(path)))
      << "Word's owner file is Word's to remove";
}

}  // namespace
}  // namespace torture
