// Hostile tables and name patterns through titlepage-cli batch, as another local user could
// hand them to a department's script: tables of a few bytes that expand beyond memory, an
// endless input, a FIFO nobody writes to, a folder, a pattern whose value is empty. Each must
// be refused with its reason, in bounded memory and time, and write nothing anywhere.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <thread>

#include <gtest/gtest.h>

#include "TableFixtures.h"
#include "TortureSupport.h"

namespace torture {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// Runs titlepage-cli batch on one bad input per test and checks how it ends, in most tests with
// the error text and in some with the files left in the scratch folder. The tables and endless
// inputs go through Batch, which caps the address space; RunWithInput stands in for RunProcess
// where standard input must be a given file, and the FIFO test holds a ChildProcess so that it can
// signal it. Report prints its line before the checks on the result, so the figure is there even
// when they fail.
constexpr milliseconds kLimit{30000};
// The address space the program may take: far above what a refused table needs, far below
// what the tables expanded would.
constexpr const char* kAddressSpace = "--as=1073741824";

// prlimit sets the limit on itself and then execs the program in its own process, so the exit
// code, the signal and the pid seen by the test are those of titlepage-cli. The cap is 1 GiB.
std::vector<std::string> Batch(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{"/usr/bin/prlimit", kAddressSpace, CliPath(), "batch"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return argv;
}

bool CanRun() { return !CliPath().empty() && fs::exists("/usr/bin/prlimit"); }

// One line per case: what the family found.
void Report(const std::string& name, bool found) {
  std::cout << "hostile tables " << name << ": 1 case, " << (found ? 1 : 0) << " finding\n";
}

class HostileTableProgramTest : public testing::TestWithParam<tables::testing::HostileTable> {};

TEST_P(HostileTableProgramTest, IsRefusedWithItsReasonAndNothingIsWritten) {
  if (!CanRun()) GTEST_SKIP() << "needs titlepage-cli and prlimit (util-linux)";
  const ScratchFolder scratch("hostile-table");
  WriteBytes(scratch.path() / GetParam().file, GetParam().bytes);
  const ProcessResult run = RunProcess(Batch({GetParam().file}), kLimit, scratch.path());
  // Worked out ahead of the expectations so the figure can be printed first. It looks for the
  // reason alone; the expectation below also wants the file name before it.
  const bool refused = run.exit_code == 2 && run.signal == 0 && !run.timed_out &&
                       run.err.find(GetParam().error) != std::string::npos;
  Report(GetParam().name, !refused);
  EXPECT_FALSE(run.timed_out);
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.exit_code, 2) << run.err;
  EXPECT_NE(run.err.find(GetParam().file + ": " + GetParam().error), std::string::npos) << run.err;
  EXPECT_EQ(TreeListing(scratch.path()), std::vector<std::string>{GetParam().file});
}

INSTANTIATE_TEST_SUITE_P(Tables, HostileTableProgramTest,
                         testing::ValuesIn(tables::testing::HostileTables()), [](const auto& row) {
                           std::string name = row.param.name;
                           for (char& c : name) {
                             if (c == '-') c = '_';
                           }
                           return name;
                         });

// Runs argv with standard input from input, its output thrown away but for standard error.
ProcessResult RunWithInput(const std::vector<std::string>& argv, const fs::path& input,
                           const fs::path& err_file) {
  ProcessResult result;
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int in = ::open(input.c_str(), O_RDONLY);
    const int out = ::open("/dev/null", O_WRONLY);
    const int err = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // 126 here and 127 after a failed execv both differ from the 2 the test expects, so a broken
    // setup cannot pass as a refusal.
    if (in < 0 || out < 0 || err < 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  const auto start = std::chrono::steady_clock::now();
  // With WNOHANG waitpid returns 0 while the child runs, and its pid once it has ended and status
  // is filled in, which ends the loop.
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    // SIGKILL cannot be caught, so the blocking waitpid that follows it reaps the child. The
    // result then carries both timed_out and the signal.
    if (std::chrono::steady_clock::now() - start > kLimit) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      result.timed_out = true;
      break;
    }
    std::this_thread::sleep_for(milliseconds(20));
  }
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.err = ReadBytes(err_file);
  return result;
}

TEST(HostileInputTest, AnEndlessStandardInputIsCutAtTheLimit) {
  if (!CanRun()) GTEST_SKIP() << "needs titlepage-cli and prlimit (util-linux)";
  const ScratchFolder scratch("endless-input");
  const ProcessResult run = RunWithInput(Batch({"-"}), "/dev/zero", scratch.path() / "err.txt");
  Report("standard-input-from-dev-zero", run.exit_code != 2);
  EXPECT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_code, 2) << run.err;
  EXPECT_NE(run.err.find("стандартный ввод: таблица слишком велика: больше 32 МиБ"),
            std::string::npos)
      << run.err;
}

TEST(HostileInputTest, AnEndlessFileIsCutAtTheLimit) {
  if (!CanRun()) GTEST_SKIP() << "needs titlepage-cli and prlimit (util-linux)";
  // /dev/zero is not a regular file and has no length to check beforehand, so the limit has to
  // hold while the bytes are read.
  const ProcessResult run = RunProcess(Batch({"/dev/zero"}), kLimit);
  Report("table-file-dev-zero", run.exit_code != 2);
  EXPECT_EQ(run.exit_code, 2) << run.err;
  EXPECT_NE(run.err.find("/dev/zero: таблица слишком велика: больше 32 МиБ"), std::string::npos)
      << run.err;
}

TEST(HostileInputTest, AFolderIsNotAnEmptyTable) {
  if (!CanRun()) GTEST_SKIP() << "needs titlepage-cli and prlimit (util-linux)";
  const ScratchFolder scratch("folder-table");
  // Linux lets a folder be opened for reading and fails the read instead, which would look like a
  // table without rows if the error were ignored.
  fs::create_directory(scratch.path() / "t.csv");
  const ProcessResult run = RunProcess(Batch({"t.csv"}), kLimit, scratch.path());
  Report("folder-as-table", run.err.find("это папка") == std::string::npos);
  EXPECT_EQ(run.exit_code, 2) << run.err;
  EXPECT_NE(run.err.find("t.csv: это папка, а не таблица"), std::string::npos) << run.err;
}

// The exit codes follow the shell's 128 plus signal number: SIGINT is 2 and gives 130, SIGTERM is
// 15 and gives 143.
struct StopCase {
  const char* name;
  int signal;
  int exit_code;
  friend void PrintTo(const StopCase& row, std::ostream* out) { *out << row.name; }
};

class FifoStopTest : public testing::TestWithParam<StopCase> {};

TEST_P(FifoStopTest, ABatchOnAFifoWithoutAWriterEndsOnTheSignal) {
  if (CliPath().empty()) GTEST_SKIP() << "needs titlepage-cli";
  const ScratchFolder scratch("fifo-table");
  const fs::path fifo = scratch.path() / "t.csv";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ChildProcess batch({CliPath(), "batch", fifo.string()});
  ASSERT_GT(batch.pid(), 0);
  std::this_thread::sleep_for(milliseconds(300));  // it is waiting for a writer now
  // Had the program already ended, the signal would prove nothing.
  ASSERT_FALSE(batch.Ended());
  const auto sent = std::chrono::steady_clock::now();
  batch.Signal(GetParam().signal);
  // Waits longer than the 2 s allowed at the end, so that a slow stop and a hang fail in different
  // ways.
  while (!batch.Ended() && std::chrono::steady_clock::now() - sent < std::chrono::seconds(5)) {
    std::this_thread::sleep_for(milliseconds(10));
  }
  const bool ended = batch.Ended();
  Report(std::string("fifo-without-writer-") + GetParam().name, !ended);
  ASSERT_TRUE(ended) << "still waiting 5 s after the signal";
  const int status = batch.Wait();
  // A signal left to its default action would kill the process; the program has to catch it and
  // exit with the code itself.
  ASSERT_TRUE(WIFEXITED(status)) << "died of signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), GetParam().exit_code);
  EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(2));
}

INSTANTIATE_TEST_SUITE_P(Signals, FifoStopTest,
                         testing::Values(StopCase{"SIGINT", SIGINT, 130},
                                         StopCase{"SIGTERM", SIGTERM, 143}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(HostilePatternTest, AnEmptyValueAtThePatternsStartWritesNothingAtTheRoot) {
  if (CliPath().empty()) GTEST_SKIP() << "needs titlepage-cli";
  const ScratchFolder scratch("pattern-root");
  // A name of this run alone, so that a file at the root is surely the program's.
  const std::string surname = "Корнев" + std::to_string(::getpid());
  // The header names two columns and the row leaves уч-груп empty, so filling in the pattern
  // plainly would give «/Корнев123.docx» for pid 123: an absolute path.
  WriteBytes(scratch.path() / "t.csv", "студ;уч-груп\n" + surname + " иван;\n");
  const fs::path at_root = "/" + surname + ".docx";
  const ProcessResult run =
      RunProcess({CliPath(), "batch", "t.csv", "--template",
                  std::string(TITLEPAGE_SOURCE_DIR) + "/examples/diploma-template.dotx", "--name",
                  "{уч-груп}/{студ-ф}.docx"},
                 kLimit, scratch.path());
  // Looked up before the removal, which tidies the root folder if the program did write there.
  const bool escaped = fs::exists(at_root);
  std::error_code ignored;
  fs::remove(at_root, ignored);
  Report("pattern-empty-first-folder", escaped);
  EXPECT_FALSE(escaped) << at_root << " was written";
  // A failed row is expected to end the batch with 1, unlike the refused tables above, which end
  // with 2.
  EXPECT_EQ(run.exit_code, 1) << run.err;
  EXPECT_NE(run.err.find("строка 2: папка в имени файла по --name пуста: нет значения «уч-груп»"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(TreeListing(scratch.path()), std::vector<std::string>{"t.csv"});
}

}  // namespace
}  // namespace torture
