// titlepage-cli batch as a department runs it: the real program on tables of every shape a
// secretary makes, stopped by signals and by a reader that goes away, its JSON read line by
// line.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ReachableCopy.h"
#include "TableFixtures.h"
#include "TestPackages.h"

// Runs the built command-line program as a child process and checks what a user or a script would
// see: exit code, standard output, standard error and the files left on disk. A test writes a
// table and documents into its own scratch folder, starts the program through Program, waits for
// it, and reads the captured output back from files. Property values are read by a second run of
// the program, show --json, not by opening the document here. Whether a document was written is
// judged by comparing its bytes with the sample it was copied from. The captured output files are
// reused by the next run in the same folder, so a test has to check one run's output before it
// starts another there.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using tables::testing::CsvBytes;
using tables::testing::Encoding;
using tables::testing::Grid;

// Reads the whole file as bytes, with no newline translation, so that documents can be compared
// byte for byte. A file that cannot be opened gives an empty string and no error; a deleted
// document therefore counts as different from the sample.
std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Replaces whatever the file held. The stream is a temporary, so it is flushed and closed at the
// end of the statement and the bytes are there before a program is started on them.
void Write(const fs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A final newline adds no empty element, but text after the last newline counts as a line:
// "a\nb\n" and "a\nb" both give two. Empty text gives none, which is why the tests can compare the
// size with the number of rows printed.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The program started with an argument vector; standard input from a file (or nothing),
// standard output to a file, to a pipe this side reads, to /dev/full (every write fails with
// ENOSPC) or closed, standard error to a file.
class Program {
 public:
  enum class Out { kFile, kPipe, kFull, kClosed };

  // prefix: a program that starts ours (prlimit, setpriv), by absolute path; program: ours.
  Program(const std::vector<std::string>& arguments, const fs::path& scratch, Out out,
          const std::optional<fs::path>& input = std::nullopt,
          const std::vector<std::string>& prefix = {}, const std::string& program = TITLEPAGE_CLI)
      : out_path_(scratch / "stdout.txt"), err_path_(scratch / "stderr.txt") {
    // The starting program, when there is one, comes first and gets ours as its argument, followed
    // by our own arguments.
    std::vector<std::string> all = prefix;
    all.push_back(program);
    all.insert(all.end(), arguments.begin(), arguments.end());
    // These pointers lead into the strings of all, so all must stay alive and unchanged until
    // posix_spawn has returned. The null pointer at the end is the terminator exec requires.
    std::vector<char*> argv;
    for (std::string& argument : all) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Without an input file the program reads end of file at once from /dev/null, so a test can
    // never hang waiting for the terminal.
    posix_spawn_file_actions_addopen(&actions, 0, input ? input->c_str() : "/dev/null", O_RDONLY,
                                     0);
    int pipe_fds[2] = {-1, -1};
    // The actions run in the child in the order they are added, so the write end is copied to
    // descriptor 1 before the originals are closed. The child must also lose the read end: while
    // it held one itself, closing ours would not make its writes fail.
    if (out == Out::kPipe) {
      if (::pipe(pipe_fds) != 0) return;
      posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
      posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
      posix_spawn_file_actions_addclose(&actions, pipe_fds[1]);
    } else if (out == Out::kFull) {
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0);
    } else if (out == Out::kClosed) {
      // Descriptor 1 stays closed even though standard error is opened next: an open action puts
      // its file at the number it names, here 2, and leaves no second copy at the lowest free
      // number.
      posix_spawn_file_actions_addclose(&actions, 1);
    } else {
      posix_spawn_file_actions_addopen(&actions, 1, out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                       0644);
    }
    // Standard error goes to a file whatever happens to standard output, so the tests can still
    // read the reason when the output is full, closed or abandoned.
    posix_spawn_file_actions_addopen(&actions, 2, err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    // posix_spawn does not search the PATH, so argv[0] has to be a path. On failure the process id
    // is unspecified; setting it to -1 makes Wait return -1 instead of waiting for some unrelated
    // process.
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // This side gives up its copy of the write end, or reading the pipe would never reach end of
    // file after the program has ended.
    if (out == Out::kPipe) {
      ::close(pipe_fds[1]);
      pipe_ = pipe_fds[0];
    }
  }
  // A test that leaves early through an ASSERT may still have the program running. It is killed
  // and reaped here, before TearDown removes the folder, so that it cannot go on writing there. A
  // program already waited for has an exit code of zero or more and is left alone.
  ~Program() {
    if (pid_ > 0 && exit_code_ < 0) {
      ::kill(pid_, SIGKILL);
      (void)Wait();
    }
    if (pipe_ >= 0) ::close(pipe_);
  }

  // The first line the program writes to the pipe.
  std::string ReadLineFromPipe() {
    std::string line;
    // Reading a byte at a time takes nothing beyond the newline. End of file or a read error ends
    // the loop too, and the line is then whatever had arrived.
    char c = 0;
    while (::read(pipe_, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }
  void ClosePipe() {
    ::close(pipe_);
    // Marks the pipe as gone so that the destructor does not close the same number again, which by
    // then might belong to another file.
    pipe_ = -1;
  }
  // Waits until the output file holds at least count lines (or ten seconds pass).
  void WaitForLines(std::size_t count) const {
    // 1000 rounds of 10 ms make the ten seconds. Running out of time is not reported here, so a
    // caller that depends on the count has to check it afterwards. A line still being written
    // counts as well.
    for (int i = 0; i < 1000 && Lines(Slurp(out_path_)).size() < count; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // Meant for the time between a successful start and Wait: once a process has been reaped, the
  // system may give its id to another one.
  void Signal(int signal_number) const { ::kill(pid_, signal_number); }
  // Blocks until the program ends, and follows the shell's convention for a death by signal: 128
  // plus the number, so SIGKILL (9) gives 137. Exiting with 130 and being killed by SIGINT (2)
  // look the same here; the signal tests tell them apart by the summary on standard error. A
  // repeated call finds no child and returns the code already stored; -1 means the program never
  // started.
  int Wait() {
    int status = 0;
    if (pid_ > 0 && ::waitpid(pid_, &status, 0) == pid_) {
      exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return exit_code_;
  }
  // Reads the file anew at each call, so it can be used while the program runs. The path depends
  // on the scratch folder alone: after a second Program with file output has started in the same
  // folder, the first object returns the second one's output. Err behaves the same way.
  std::string Out() const { return Slurp(out_path_); }
  std::string Err() const { return Slurp(err_path_); }

 private:
  fs::path out_path_;
  fs::path err_path_;
  // Stays -1 when the program could not be started; Wait and the destructor test for it.
  pid_t pid_ = -1;
  // The read end of the pipe, owned by this object; -1 when there is no pipe or it has been
  // closed.
  int pipe_ = -1;
  // Negative until Wait has reaped the process, which is how the destructor knows whether there is
  // something left to kill.
  int exit_code_ = -1;
};

// Gives a test an empty folder of its own. Documents and tables go into its docs folder, while the
// captured output lies beside it, so a search of docs for leftovers does not see the harness's own
// files. The helpers build all paths from scratch_, so a test that moves the folder has to change
// scratch_ before it uses them.
class BatchProgramTest : public testing::Test {
 protected:
  void SetUp() override {
    // The folder is named after the test without its suite, so two suites sharing a test name
    // would share a folder and disturb each other when run at the same time. A parameterized
    // test's name holds a slash and an index, such as Name/3, and simply gives a nested folder.
    scratch_ = fs::path(TITLEPAGE_BINARY_DIR) / "cli-batch-test" /
               testing::UnitTest::GetInstance()->current_test_info()->name();
    // A run that was killed never reached TearDown; its files must not be taken for results of
    // this one.
    fs::remove_all(scratch_);
    fs::create_directories(scratch_ / "docs");
    sample_ = Slurp(fs::path(TITLEPAGE_SOURCE_DIR) / "examples" / "diploma.docx");
  }
  void TearDown() override { fs::remove_all(scratch_); }

  fs::path Doc(const std::string& name) const { return scratch_ / "docs" / name; }
  // Overwrites documents that exist, so calling it again returns d0.docx onwards to the untouched
  // sample. The signal test relies on this for its second round.
  void MakeDocuments(int count) const {
    for (int i = 0; i < count; ++i) Write(Doc("d" + std::to_string(i) + ".docx"), sample_);
  }
  static std::string Template() {
    return (fs::path(TITLEPAGE_SOURCE_DIR) / "examples" / "diploma-template.dotx").string();
  }
  // A table naming d0.docx … d(count-1).docx, each with its own student.
  fs::path ManyRowsTable(int count) const {
    std::string text = "файл;студ;уч-ном\n";
    for (int i = 0; i < count; ++i) {
      // A different student in each row makes a saved document differ from the sample, which is
      // how the tests count saved rows. The remainder keeps the last column between 0 and 99: row
      // 250 gets 50.
      text += "d" + std::to_string(i) + ".docx;студент" + std::to_string(i) + " имя;" +
              std::to_string(i % 100) + "\n";
    }
    Write(scratch_ / "docs" / "t.csv", text);
    return scratch_ / "docs" / "t.csv";
  }
  // Starts the program and returns without waiting. The result is built directly in the caller's
  // variable, with no copy, so one destructor is responsible for the process.
  Program Run(const std::vector<std::string>& arguments,
              const std::optional<fs::path>& input = std::nullopt,
              enum Program::Out out = Program::Out::kFile) const {
    return Program(arguments, scratch_, out, input);
  }
  std::string Shown(const fs::path& document, const std::string& key) const {
    fs::create_directories(scratch_ / "show");
    Program shown({"show", document.string(), "--json"}, scratch_ / "show", Program::Out::kFile);
    shown.Wait();
    const Json object = Json::parse(shown.Out());
    for (const Json& property : object["properties"]) {
      if (property["key"] == key) return property["value"];
    }
    return "<none>";
  }
  // Files of ours that must never outlive a run: locks and temporaries.
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(scratch_ / "docs")) {
      const std::string name = entry.path().filename().string();
      // The lock of held.docx is excepted because a test plants that one itself to play another
      // program's part; it is not ours to remove.
      if ((name.starts_with(".~lock.") && name != ".~lock.held.docx#") || name.ends_with(".tmp") ||
          name.find(".titlepage-new-") != std::string::npos) {
        found.push_back(name);
      }
    }
    return found;
  }

  fs::path scratch_;
  std::string sample_;
};

// What a stopped batch must leave: every row it reported saved is saved, every other one is
// the sample byte for byte, no lock or temporary file stays.
void ExpectPrintedMatchesSaved(const BatchProgramTest& test, const std::string& out, int rows,
                               const std::function<fs::path(int)>& doc, const std::string& sample,
                               std::size_t& saved) {
  std::set<int> reported;
  for (const std::string& line : Lines(out)) {
    // The match is 6 bytes long, so the number starts at at + 6, and stoi stops at the dot:
    // "docs/d17.docx" gives 17. Lines without a document or without the word for saved are passed
    // over.
    const auto at = line.find("docs/d");
    if (at == std::string::npos || line.find(": сохранено") == std::string::npos) continue;
    reported.insert(std::stoi(line.substr(at + 6)));
  }
  // Returned through the reference so that the caller can compare the count from the disk with the
  // one in the program's summary.
  saved = 0;
  for (int i = 0; i < rows; ++i) {
    // Checked in both directions: a document changed but not reported fails, and so does one
    // reported but not changed.
    const bool changed = Slurp(doc(i)) != sample;
    saved += changed ? 1 : 0;
    EXPECT_EQ(changed, reported.count(i) == 1) << "row of d" << i << ".docx";
  }
  (void)test;
}

// One way of storing the same table: how the file column is headed, the name the table file gets,
// and the function that turns the grid into its bytes. The file name and the bytes are
// independent, so a case can give a file the wrong extension.
struct ShapeCase {
  std::string rule;
  std::string file_header;  // how the secretary typed «файл»
  std::string table_name;
  std::function<std::string(const Grid&)> bytes;
  // GoogleTest finds this function by argument-dependent lookup and shows the rule in place of a
  // dump of the object's bytes.
  friend void PrintTo(const ShapeCase& row, std::ostream* out) { *out << row.rule; }
};

// Combines the scratch folder of BatchProgramTest with one ShapeCase per run.
class TableShapeProgramTest : public BatchProgramTest,
                              public testing::WithParamInterface<ShapeCase> {};

// The grid is untidy on purpose: keys in odd case and with a leading blank, blanks around values,
// an empty row, two columns that are no properties, and a cell holding a semicolon, quotes and a
// comma, which a CSV must quote. All formats have to give the same two documents.
TEST_P(TableShapeProgramTest, FillsTheDocumentsEachRowNames) {
  Write(Doc("a.docx"), sample_);
  Write(Doc("b.docx"), sample_);
  const Grid grid = {
      {"№", GetParam().file_header, " Студ", "уч-ном", "ГОД-ПОСТУПЛЕНИЯ", "Примечание"},
      {"1", "a.docx", "иванов иван иванович", "7", "2019", "тема «x»; с \"кавычкой\", и запятой"},
      {"", "", "", "", "", ""},
      {"2", "b.docx ", "  петров пётр ", "12", "20", ""},
  };
  const fs::path table = scratch_ / "docs" / GetParam().table_name;
  Write(table, GetParam().bytes(grid));
  Program batch = Run({"batch", table.string(), "--jobs", "2"});
  ASSERT_EQ(batch.Wait(), 0) << batch.Err();
  EXPECT_EQ(Shown(Doc("a.docx"), "студ"), "Иванов Иван Иванович");
  // The code is put together from other properties: the year 2019 gives 19 and the number 7 gives
  // 007. For the second document 20 and 12 give 092000.012.
  EXPECT_EQ(Shown(Doc("a.docx"), "код"), "КЕДР.091900.007ПЗ");
  EXPECT_EQ(Shown(Doc("b.docx"), "студ-ф"), "Петров");
  EXPECT_EQ(Shown(Doc("b.docx"), "код"), "КЕДР.092000.012ПЗ");
  EXPECT_NE(batch.Err().find("пропущены: «№», «Примечание»"), std::string::npos) << batch.Err();
  // The grid has three rows under the header, but the empty one is passed over without a message,
  // so two lines are printed.
  EXPECT_EQ(Lines(batch.Out()).size(), 2u) << batch.Out();
}

std::vector<ShapeCase> ShapeCases() {
  // The inner function captures the separator and the encoding by value because it is stored in
  // the case and called long after this function has returned.
  auto csv = [](char separator, Encoding encoding) {
    return [=](const Grid& grid) { return CsvBytes(grid, separator, encoding); };
  };
  return {
      {"Excel's CSV on Russian Windows: Windows-1251, semicolons", "Файл", "группа.csv",
       csv(';', Encoding::kWindows1251)},
      {"Excel's Unicode text: UTF-16 LE, tabs", "ФАЙЛ", "группа.txt",
       csv('\t', Encoding::kUtf16LeBom)},
      {"UTF-16 BE, commas", "файл ", "группа.csv", csv(',', Encoding::kUtf16BeBom)},
      {"Excel's CSV UTF-8: a BOM, semicolons", " файл", "группа.csv", csv(';', Encoding::kUtf8Bom)},
      {"LibreOffice's CSV: UTF-8, commas", "файл", "группа.csv", csv(',', Encoding::kUtf8)},
      {"an .xlsx as Excel saves it", "Файл", "группа.xlsx", tables::testing::ExcelXlsxBytes},
      {"an .ods as LibreOffice Calc saves it", "Файл", "группа.ods", tables::testing::CalcOdsBytes},
      {"an .xlsx named .csv: the bytes decide", "файл", "группа.csv",
       tables::testing::ExcelXlsxBytes},
  };
}

// The list is made once when the tests are registered, but the bytes of a table are produced
// inside the running test, since a case holds a function and not the finished file.
INSTANTIATE_TEST_SUITE_P(Shapes, TableShapeProgramTest, testing::ValuesIn(ShapeCases()));

// The rows that were being worked on when the signal came must be finished, saved and printed, and
// no further ones begun. The expected codes are 128 plus the signal: 2 gives 130 and 15 gives 143.
TEST_F(BatchProgramTest, SignalsStopAfterTheRowsInFlightAndTheOutputMatchesTheDisk) {
  // There must be enough rows that the program is still busy when the fifth line has been seen;
  // with a short table the signal could arrive after the end.
  constexpr int kRows = 400;
  for (const auto& [signal_number, exit_code, name] :
       {std::tuple{SIGINT, 130, "SIGINT"}, std::tuple{SIGTERM, 143, "SIGTERM"}}) {
    // Restores the documents the previous signal's round has changed; otherwise they would be
    // counted as saved in this one.
    MakeDocuments(kRows);
    Program batch = Run({"batch", ManyRowsTable(kRows).string(), "--jobs", "3"});
    // Five printed lines prove that the batch is under way. The lower bound on saved below also
    // catches the case where this wait ran out of time.
    batch.WaitForLines(5);
    batch.Signal(signal_number);
    ASSERT_EQ(batch.Wait(), exit_code) << batch.Err();
    std::size_t saved = 0;
    ExpectPrintedMatchesSaved(
        *this, batch.Out(), kRows, [&](int i) { return Doc("d" + std::to_string(i) + ".docx"); },
        sample_, saved);
    EXPECT_GE(saved, 5u);
    EXPECT_LT(saved, static_cast<std::size_t>(kRows)) << "the batch did not stop";
    // The number in the message is compared with the documents that really changed, so a summary
    // that left out the rows in flight would fail here.
    EXPECT_NE(batch.Err().find(std::string("Остановлено по ") + name +
                               " после строк в работе: выполнено " + std::to_string(saved) +
                               " из " + std::to_string(kRows)),
              std::string::npos)
        << batch.Err();
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
  }
}

TEST_F(BatchProgramTest, AStoppedJsonBatchEndsWithItsTrueSummary) {
  constexpr int kRows = 400;
  MakeDocuments(kRows);
  Program batch = Run({"batch", ManyRowsTable(kRows).string(), "--jobs", "3", "--json"});
  batch.WaitForLines(5);
  batch.Signal(SIGTERM);
  ASSERT_EQ(batch.Wait(), 143) << batch.Err();
  const std::vector<std::string> lines = Lines(batch.Out());
  // The five lines waited for and the summary that must follow them.
  ASSERT_GE(lines.size(), 6u);
  std::size_t rows = 0;
  // The last line is the summary and is left out. Writing i + 1 < size avoids subtracting from an
  // unsigned size, which would wrap around for an empty list.
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    const Json row = Json::parse(lines[i]);
    EXPECT_EQ(row["line"], static_cast<int>(i) + 2);  // in row order, none missing
    EXPECT_EQ(row["ok"], true) << lines[i];
    ++rows;
  }
  const Json summary = Json::parse(lines.back())["summary"];
  EXPECT_EQ(summary["stopped_by"], "SIGTERM");
  EXPECT_EQ(summary["succeeded"], rows);
  // No row of this table fails, so those that were not saved were not run: with 12 saved, 388
  // remain.
  EXPECT_EQ(summary["not_run"], kRows - rows);
  std::size_t saved = 0;
  // The comparison adds 1 for a changed document and 0 for an untouched one.
  for (int i = 0; i < kRows; ++i) saved += Slurp(Doc("d" + std::to_string(i) + ".docx")) != sample_;
  EXPECT_EQ(saved, rows);
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

// After the pipe is closed the printed lines can no longer be read, so the count in the summary on
// standard error is compared with the disk instead.
TEST_F(BatchProgramTest, AReaderThatGoesAwayStopsTheBatchAndIsReported) {
  constexpr int kRows = 400;
  MakeDocuments(kRows);
  Program batch({"batch", ManyRowsTable(kRows).string(), "--jobs", "3"}, scratch_,
                Program::Out::kPipe);
  const std::string first = batch.ReadLineFromPipe();  // what `| head -1` reads
  batch.ClosePipe();
  // Three workers are running, but the first line still belongs to the first row, because the
  // output keeps the table's order.
  EXPECT_NE(first.find("d0.docx: сохранено"), std::string::npos) << first;
  // Exit code 1 shows that the program noticed the failed write and ended by itself; death by
  // SIGPIPE (13) would appear here as 141.
  ASSERT_EQ(batch.Wait(), 1) << batch.Err();
  const std::string err = batch.Err();
  EXPECT_NE(err.find("Стандартный вывод закрыт: остановлено после строк в работе"),
            std::string::npos)
      << err;
  // The summary's count is what the disk holds.
  const auto at = err.find("выполнено ");
  ASSERT_NE(at, std::string::npos) << err;
  // The offset is the length of the word in bytes, not letters: Cyrillic takes two bytes a letter
  // in UTF-8. stoi then reads the digits up to the next blank.
  const int reported = std::stoi(err.substr(at + std::string("выполнено ").size()));
  int saved = 0;
  for (int i = 0; i < kRows; ++i) saved += Slurp(Doc("d" + std::to_string(i) + ".docx")) != sample_;
  EXPECT_EQ(saved, reported);
  EXPECT_LT(saved, kRows);
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

// One good row and three that fail in different ways. A failed row must not stop the others, and
// the summary comes as a fifth line.
TEST_F(BatchProgramTest, EveryJsonLineParsesAndHasTheOneShape) {
  Write(Doc("ok.docx"), sample_);
  Write(Doc("broken.docx"), "not a zip");
  const fs::path table = scratch_ / "docs" / "t\xFF.csv";  // a name that is not UTF-8
  // Neither none.docx nor ok2.docx exists, yet their rows are expected to carry different error
  // numbers: the last row must not be reported as just another missing file when its number is
  // abc.
  Write(table,
        "файл;студ;уч-ном\nok.docx;иванов;1\nbroken.docx;петров;2\nnone.docx;x;3\n"
        "ok2.docx;y;abc\n");
  Program batch = Run({"batch", table.string(), "--json"});
  EXPECT_EQ(batch.Wait(), 1) << batch.Err();
  const std::vector<std::string> lines = Lines(batch.Out());
  ASSERT_EQ(lines.size(), 5u) << batch.Out();
  std::vector<Json> objects;
  for (const std::string& line : lines) objects.push_back(Json::parse(line));  // throws if not
  const std::vector<int> row_lines{2, 3, 4, 5};
  for (std::size_t i = 0; i < 4; ++i) {
    const Json& row = objects[i];
    EXPECT_EQ(row["line"], row_lines[i]);
    EXPECT_TRUE(row["file"].is_string());
    EXPECT_EQ(row["ok"], i == 0);
    if (i == 0) {
      // The row sets the student and the number 1, which gives 001; the 21 in the code comes from
      // the sample, whose year the table does not touch.
      EXPECT_EQ(row["code"], "КЕДР.092100.001ПЗ");
      EXPECT_FALSE(row.contains("error"));
    } else {
      EXPECT_TRUE(row["error"]["number"].is_number_integer()) << row;
      EXPECT_NE(row["error"]["number"], 0) << row;
      EXPECT_TRUE(row["error"]["description"].is_string()) << row;
    }
  }
  EXPECT_EQ(objects[1]["file"], (scratch_ / "docs" / "broken.docx").string());
  EXPECT_EQ(objects[2]["error"]["number"], 7001);
  EXPECT_EQ(objects[3]["error"]["number"], 8003);
  const Json& summary = objects[4]["summary"];
  EXPECT_EQ(summary["total"], 4);
  EXPECT_EQ(summary["succeeded"], 1);
  EXPECT_EQ(summary["failed"], 3);
  EXPECT_EQ(summary["not_run"], 0);
  // The key is present with the value null when nothing stopped the batch, so a reader of the JSON
  // can look it up without checking for it first.
  EXPECT_EQ(summary["stopped_by"], nullptr);
  EXPECT_EQ(summary["table"]["format"], "CSV, UTF-8, разделитель «;»");
  // JSON text has to be valid Unicode, so the stray byte is written out as the four characters
  // \xFF. The doubled backslash in this literal stands for one in the parsed value.
  EXPECT_EQ(summary["table"]["name"], (scratch_ / "docs" / "t\\xFF.csv").string());
}

TEST_F(BatchProgramTest, EveryCommandAnswersJsonWithTheSameShape) {
  Write(Doc("d.docx"), sample_);
  const std::string document = Doc("d.docx").string();
  // The arguments of one run with the "ok" and the exit code it must give. The runs share the same
  // folder and happen in the order listed.
  struct Row {
    std::vector<std::string> arguments;
    bool ok;
    int exit_code;
  };
  Write(Doc("bad\xFF.docx"), sample_);  // a file name that is not UTF-8
  // Exit code 2 is for a request that cannot be carried out as given, such as a table that is not
  // there; the misspelled word is a completed check with a negative answer and gives 1.
  const std::vector<Row> rows = {
      {{"show", document, "--json"}, true, 0},
      {{"set", Doc("bad\xFF.docx").string(), "уч-ном=3", "--json"}, true, 0},
      {{"set", document, "уч-ном=4", "--json"}, true, 0},
      {{"set", document, "автор=x", "--json"}, false, 2},
      {{"new", Template(), Doc("n.docx").string(), "--json"}, true, 0},
      {{"new", Template(), Doc("n.dotx").string(), "--json"}, false, 2},
      {{"spell", "Разроботка", "--json"}, false, 1},  // ok: spelled right
      {{"show", "--json", "--bogus"}, false, 2},
      {{"batch", Doc("none.csv").string(), "--json"}, false, 2},
  };
  for (const Row& row : rows) {
    Program run = Run(row.arguments);
    EXPECT_EQ(run.Wait(), row.exit_code) << row.arguments[0] << run.Err();
    const std::vector<std::string> lines = Lines(run.Out());
    // With --json a command prints a single line even when it fails, so a script can parse the
    // output without looking at the exit code first.
    ASSERT_EQ(lines.size(), 1u) << row.arguments[0] << ": " << run.Out();
    const Json object = Json::parse(lines[0]);
    EXPECT_EQ(object["ok"], row.ok) << lines[0];
    // For the document whose name is not UTF-8 the "file" value is the escaped form and cannot be
    // used as a path; file_escaped tells the reader so.
    if (row.arguments[1].find('\xFF') != std::string::npos) {
      EXPECT_EQ(object["file"], Doc("bad\\xFF.docx").string());
      EXPECT_EQ(object["file_escaped"], true);
    }
    // This holds for the misspelled word as well: any answer with "ok" false carries an error with
    // a number and a description.
    if (!row.ok) {
      EXPECT_TRUE(object["error"]["number"].is_number_integer()) << lines[0];
      EXPECT_TRUE(object["error"]["description"].is_string()) << lines[0];
    }
  }
}

// Four runs on the same folder, each building on the one before: create from the template, refuse
// to create again, update without a template, and replace with --force. The folders in the pattern
// do not exist at first and are made by the program.
TEST_F(BatchProgramTest, NamesFromAPatternMakeTheGroupAndASecondRunUpdatesIt) {
  Write(scratch_ / "docs" / "t.csv",
        "№;студ;уч-ном\n1;иванов иван иванович;1\n2;петров пётр петрович;2\n"
        "3;;3\n4;иванов игорь иосифович;4\n5;../../x/y;5\n");
  // The values are filled in per row: surname, a blank, and two initials. One key is in capitals
  // to show that case does not matter here either.
  const std::string pattern =
      (scratch_ / "docs" / "группа" / "2025" / "{студ-ф} {СТУД-И}{студ-о}.docx").string();
  Program made = Run({"batch", (scratch_ / "docs" / "t.csv").string(), "--template", Template(),
                      "--name", pattern});
  EXPECT_EQ(made.Wait(), 1) << made.Err();
  const fs::path folder = scratch_ / "docs" / "группа" / "2025";
  EXPECT_EQ(Shown(folder / "Иванов ИИ.docx", "уч-ном"), "1");
  EXPECT_EQ(Shown(folder / "Петров ПП.docx", "код"), "КЕДР.092100.002ПЗ");
  EXPECT_NE(made.Err().find("строка 4: имя файла по --name пусто"), std::string::npos)
      << made.Err();
  EXPECT_NE(made.Err().find("Иванов ИИ.docx: тот же документ, что в строке 2"), std::string::npos)
      << made.Err();
  // A value never names another folder: its "/" becomes "_".
  bool kept_inside = false;
  for (const auto& entry : fs::directory_iterator(folder)) {
    // The value "../../x/y" with each slash replaced becomes ".._.._x_y", an ordinary file name
    // inside the folder.
    kept_inside = kept_inside || entry.path().filename().string().starts_with(".._.._");
  }
  EXPECT_TRUE(kept_inside) << made.Err();
  EXPECT_FALSE(fs::exists(scratch_ / "docs" / "группа" / "x")) << made.Err();

  Program again = Run({"batch", (scratch_ / "docs" / "t.csv").string(), "--template", Template(),
                       "--name", pattern});
  // Nothing may be overwritten without --force, so the files left by the first run make this one
  // fail.
  EXPECT_EQ(again.Wait(), 1);
  EXPECT_NE(again.Err().find("файл уже существует (--force, чтобы заменить)"), std::string::npos);

  Write(scratch_ / "docs" / "t2.csv", "студ;рук\nиванов иван иванович;сидоров сидор\n");
  // Without --template the pattern names documents that exist, and they are updated in place.
  // Columns the table lacks keep their values, which the check of the number below confirms.
  Program update = Run({"batch", (scratch_ / "docs" / "t2.csv").string(), "--name", pattern});
  EXPECT_EQ(update.Wait(), 0) << update.Err();
  EXPECT_EQ(Shown(folder / "Иванов ИИ.docx", "рук-ф"), "Сидоров");
  EXPECT_EQ(Shown(folder / "Иванов ИИ.docx", "уч-ном"), "1");  // kept from the first run

  Program forced = Run({"batch", (scratch_ / "docs" / "t2.csv").string(), "--template", Template(),
                        "--name", pattern, "--force"});
  EXPECT_EQ(forced.Wait(), 0) << forced.Err();
  EXPECT_EQ(Shown(folder / "Иванов ИИ.docx", "рук-ф"), "Сидоров");
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

TEST_F(BatchProgramTest, ForceNeverReplacesADocumentAnotherProgramHolds) {
  Write(Doc("held.docx"), sample_);
  Write(Doc("free.docx"), sample_);
  // A lock file as LibreOffice writes it on another machine.
  Write(Doc(".~lock.held.docx#"), ",Анна Иванова,other-host,22.12.2026 09:15,4242;");
  // The free document stands in the same table to show that the refusal concerns the held row
  // alone: it is still written although the run ends with 1.
  Write(scratch_ / "docs" / "t.csv", "файл;студ\nheld.docx;x\nfree.docx;y\n");
  // Both commands that can replace a file are tried. The message has to name the holder given in
  // the lock file, and the held document must keep its bytes.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"batch", (scratch_ / "docs" / "t.csv").string(), "--template",
                                 Template(), "--force"},
        std::vector<std::string>{"new", Template(), Doc("held.docx").string(), "--force"}}) {
    Program run = Run(arguments);
    EXPECT_EQ(run.Wait(), 1) << run.Err();
    EXPECT_NE(run.Err().find("Анна Иванова"), std::string::npos) << run.Err();
    EXPECT_EQ(Slurp(Doc("held.docx")), sample_);
  }
  EXPECT_EQ(Shown(Doc("free.docx"), "студ-ф"), "Y");
}

TEST_F(BatchProgramTest, FewerThreadsThanAskedStillDoEveryRow) {
  // RLIMIT_NPROC counts the threads of the user; root is exempt, so root runs it as nobody.
  if (!fs::exists("/usr/bin/prlimit") || !fs::exists("/usr/bin/setpriv")) {
    GTEST_SKIP() << "needs prlimit and setpriv (util-linux)";
  }
  // A resource limit is inherited across exec and a change of user, so prlimit can set it first
  // and whatever it starts runs under it.
  std::vector<std::string> prefix{"/usr/bin/prlimit", "--nproc=3"};
  std::string program = TITLEPAGE_CLI;
  if (::geteuid() == 0) {
    prefix.insert(prefix.end(),
                  {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"});
    // nobody starts the program and reaches the documents from where it can: the build tree
    // may be closed to it.
    program = test_support::ReachableProgram(program);
    const fs::path base = test_support::ReachableScratchBase(scratch_.parent_path());
    // Changing scratch_ makes the document helpers, the table and TearDown all follow to the new
    // place; it has to happen before the first document is made. The old folder is removed here
    // because TearDown will no longer know of it.
    if (base != scratch_.parent_path()) {
      fs::remove_all(scratch_);
      scratch_ = base / scratch_.filename();
      fs::create_directories(scratch_ / "docs");
    }
    // The other user needs to write in the folders too, not just in the documents, because saving
    // involves lock and temporary files beside them.
    fs::permissions(scratch_, fs::perms::all);
    fs::permissions(scratch_ / "docs", fs::perms::all);
  }
  constexpr int kRows = 12;
  MakeDocuments(kRows);
  const fs::path table = ManyRowsTable(kRows);
  // The files were created by the user running the test, root in that case, and are opened up one
  // by one once all of them, the table included, exist.
  for (const auto& entry : fs::directory_iterator(scratch_ / "docs")) {
    fs::permissions(entry.path(), fs::perms::all);
  }
  // Built directly rather than through Run, which has no way to pass a prefix or another program
  // path.
  Program batch({"batch", table.string(), "--jobs", "8"}, scratch_, Program::Out::kFile,
                std::nullopt, prefix, program);
  ASSERT_EQ(batch.Wait(), 0) << batch.Err();
  // The number of threads that did start is left open, since it depends on what else the user is
  // running; the message need only say that it was fewer than the 8 asked for.
  EXPECT_NE(batch.Err().find("потоков запущено "), std::string::npos) << batch.Err();
  EXPECT_NE(batch.Err().find(" из 8: система не даёт больше"), std::string::npos) << batch.Err();
  for (int i = 0; i < kRows; ++i) {
    EXPECT_NE(Slurp(Doc("d" + std::to_string(i) + ".docx")), sample_) << i;
  }
}

TEST_F(BatchProgramTest, TheTableMayComeFromStandardInput) {
  Write(Doc("a.docx"), sample_);
  // A table from standard input has no folder to look in, so the document is given by its full
  // path.
  Write(scratch_ / "input.csv", "файл,уч-год\n" + Doc("a.docx").string() + ",2031\n");
  Program batch = Run({"batch", "-"}, scratch_ / "input.csv");
  EXPECT_EQ(batch.Wait(), 0) << batch.Err();
  // The year 2031 is stored as its last two digits.
  EXPECT_EQ(Shown(Doc("a.docx"), "уч-год"), "31");
  EXPECT_NE(batch.Err().find("стандартный ввод: CSV, UTF-8"), std::string::npos) << batch.Err();
}

TEST_F(BatchProgramTest, ANameLongerThanTheSystemAllowsIsAnErrorOfItsRow) {
  Write(Doc("a.docx"), sample_);
  Write(scratch_ / "docs" / "t.csv", "файл;студ\n" + std::string(300, 'x') + ".docx;x\nsub/" +
                                         std::string(300, 'y') + "/a.docx;y\na.docx;иванов\n");
  Program batch = Run({"batch", (scratch_ / "docs" / "t.csv").string()});
  EXPECT_EQ(batch.Wait(), 1) << batch.Err();
  EXPECT_NE(batch.Err().find("строка 2: "), std::string::npos) << batch.Err();
  EXPECT_NE(batch.Err().find("строка 3: "), std::string::npos) << batch.Err();
  EXPECT_NE(batch.Err().find("имя длиннее, чем допускает система"), std::string::npos)
      << batch.Err();
  EXPECT_EQ(Shown(Doc("a.docx"), "студ-ф"), "Иванов");
}

// A command to run with a broken standard output. Words in capitals such as DOC or TABLE stand for
// paths that are not known until the test has its folder; Arguments replaces them.
struct OutputCase {
  const char* rule;
  std::vector<std::string> arguments;
  friend void PrintTo(const OutputCase& row, std::ostream* out) { *out << row.rule; }
};

class FailedOutputTest : public BatchProgramTest, public testing::WithParamInterface<OutputCase> {
 protected:
  // Also creates the document and the one-row table the commands need, so it must be called inside
  // the test and before the program starts. An argument is replaced when it equals the placeholder
  // as a whole, not when it merely contains it.
  std::vector<std::string> Arguments() {
    Write(Doc("d.docx"), sample_);
    Write(scratch_ / "docs" / "t.csv", "файл;студ\nd.docx;иванов\n");
    std::vector<std::string> arguments;
    for (std::string argument : GetParam().arguments) {
      if (argument == "DOC") argument = Doc("d.docx").string();
      if (argument == "NEW") argument = Doc("n.docx").string();
      if (argument == "TABLE") argument = (scratch_ / "docs" / "t.csv").string();
      if (argument == "TEMPLATE") argument = Template();
      arguments.push_back(argument);
    }
    return arguments;
  }
};

// A full disk under the output is a failure with its reason, whatever the command printed.
TEST_P(FailedOutputTest, AFullDiskIsExitOneWithTheSystemsReason) {
  Program run = Run(Arguments(), std::nullopt, Program::Out::kFull);
  EXPECT_EQ(run.Wait(), 1) << run.Err();
  EXPECT_NE(run.Err().find("стандартный вывод не записан: на диске нет места (ENOSPC)"),
            std::string::npos)
      << run.Err();
}

// A standard output closed before the start is a failure too, and no document the command
// opens takes its place: what would have gone to the output never lands in a document.
TEST_P(FailedOutputTest, AClosedOutputIsExitOneAndNoDocumentTakesItsPlace) {
  // The system hands out the lowest free descriptor, so with 1 closed the first file the program
  // opened would become its standard output, and printed text would go into that file.
  Program run = Run(Arguments(), std::nullopt, Program::Out::kClosed);
  EXPECT_EQ(run.Wait(), 1) << run.Err();
  EXPECT_NE(run.Err().find("стандартный вывод не записан: вывод закрыт (EBADF)"), std::string::npos)
      << run.Err();
  // The document must still open as one. This run has a normal output and overwrites the captured
  // error text, which has been checked by then.
  Program shown = Run({"show", Doc("d.docx").string()});
  EXPECT_EQ(shown.Wait(), 0) << shown.Err();
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FailedOutputTest,
    testing::Values(
        OutputCase{"show", {"show", "DOC"}}, OutputCase{"show as JSON", {"show", "DOC", "--json"}},
        OutputCase{"fields", {"fields", "DOC"}}, OutputCase{"set", {"set", "DOC", "уч-ном=4"}},
        OutputCase{"new", {"new", "TEMPLATE", "NEW", "студ=петров"}},
        OutputCase{"spell", {"spell", "Разроботка"}},
        OutputCase{"spell as JSON", {"spell", "система", "--json"}},
        OutputCase{"the program's help", {"--help"}},
        OutputCase{"a command's help", {"show", "--help"}},
        OutputCase{"the help command", {"help", "batch"}}, OutputCase{"the version", {"--version"}},
        OutputCase{"batch", {"batch", "TABLE"}},
        OutputCase{"batch as JSON", {"batch", "TABLE", "--json"}},
        OutputCase{"batch --dry-run", {"batch", "TABLE", "--dry-run"}}));

// batch stops at the first row it cannot report and its summary names the system's reason,
// not a reader that went away.
TEST_F(BatchProgramTest, ABatchOnAFullDiskSaysSo) {
  // Many more rows than the two workers, so that there are rows left to stop before when the first
  // report fails.
  MakeDocuments(20);
  Program batch =
      Run({"batch", ManyRowsTable(20).string(), "--jobs", "2"}, std::nullopt, Program::Out::kFull);
  EXPECT_EQ(batch.Wait(), 1) << batch.Err();
  EXPECT_NE(batch.Err().find("Стандартный вывод не записан: на диске нет места (ENOSPC): "
                             "остановлено после строк в работе"),
            std::string::npos)
      << batch.Err();
  EXPECT_EQ(batch.Err().find("Стандартный вывод закрыт"), std::string::npos) << batch.Err();
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

// A command line that must be refused, with the exit code and a part of the message expected on
// standard error. The message is searched for, so it need not be the whole line.
struct MisuseCase {
  const char* rule;
  std::vector<std::string> arguments;
  int exit_code;
  std::string message;
  friend void PrintTo(const MisuseCase& row, std::ostream* out) { *out << row.rule; }
};

// Runs one MisuseCase in the scratch folder of BatchProgramTest.
class MisuseTest : public BatchProgramTest, public testing::WithParamInterface<MisuseCase> {};

TEST_P(MisuseTest, GivesOneRussianLineAndExitCodeTwo) {
  Write(Doc("d.docx"), sample_);
  // The link's target is never created, so the link exists while the file it names does not; one
  // case tries to make a new document there.
  fs::create_symlink(Doc("nowhere.docx"), Doc("dangling.docx"));
  std::vector<std::string> arguments;
  for (std::string argument : GetParam().arguments) {
    if (argument == "DOC") argument = Doc("d.docx").string();
    if (argument == "DANGLING") argument = Doc("dangling.docx").string();
    if (argument == "TEMPLATE") argument = Template();
    arguments.push_back(argument);
  }
  // A refused command must leave the document as it was and print nothing on standard output, so
  // that a script reading it does not take an error for data.
  const std::string before = Slurp(Doc("d.docx"));
  Program run = Run(arguments);
  EXPECT_EQ(run.Wait(), GetParam().exit_code) << run.Err();
  EXPECT_NE(run.Err().find(GetParam().message), std::string::npos) << run.Err();
  EXPECT_EQ(Slurp(Doc("d.docx")), before);
  EXPECT_TRUE(run.Out().empty()) << run.Out();
}

// The cases with x.csv never create such a table: the complaint expected is about the option, so a
// wrong option has to be reported ahead of the missing table.
INSTANTIATE_TEST_SUITE_P(
    Rows, MisuseTest,
    testing::Values(
        MisuseCase{"an unknown option",
                   {"show", "DOC", "--bogus"},
                   2,
                   "лишний аргумент или неизвестный параметр: --bogus"},
        MisuseCase{"a bad number",
                   {"batch", "x.csv", "--jobs", "много"},
                   2,
                   "неверное значение параметра --jobs"},
        MisuseCase{
            "a missing value", {"batch", "x.csv", "--jobs"}, 2, "у параметра --jobs нет значения"},
        MisuseCase{"a missing argument", {"new", "TEMPLATE"}, 2, "new: не задан аргумент НОВЫЙ"},
        MisuseCase{"a key without a value", {"set", "DOC", "тема"}, 2, "«тема»: нет знака «=»"},
        MisuseCase{"a document into the template itself",
                   {"new", "TEMPLATE", "TEMPLATE", "--force"},
                   2,
                   "это сам шаблон; документ из него пишется в другой файл"},
        MisuseCase{"a document into .dotx",
                   {"new", "TEMPLATE", "x.dotx"},
                   2,
                   "x.dotx: документ из шаблона сохраняется как .docx, а у этого имени "
                   "расширение «.dotx»"},
        MisuseCase{"a link to nothing",
                   {"new", "TEMPLATE", "DANGLING"},
                   2,
                   "ссылка на несуществующий файл"},
        MisuseCase{"a template that is not there",
                   {"batch", "x.csv", "--template", "нет.dotx"},
                   2,
                   "нет.dotx: файл не найден (шаблон)"},
        MisuseCase{"an unknown key in the name pattern",
                   {"batch", "x.csv", "--name", "{автор}.docx"},
                   2,
                   "--name: неизвестный ключ «автор»"},
        MisuseCase{"-V is named and --version offered",
                   {"-V"},
                   2,
                   "неизвестный параметр «-V»; может быть, --version?"},
        MisuseCase{"an unknown option before any command names itself",
                   {"--bogus"},
                   2,
                   "неизвестный параметр «--bogus»; до команды можно задать: "},
        MisuseCase{"a typo of a command names the nearest command",
                   {"sho", "DOC"},
                   2,
                   "неизвестная команда «sho»; может быть, show?"},
        MisuseCase{
            "a word far from every command lists them",
            {"печать", "DOC"},
            2,
            "неизвестная команда «печать»; команды: show, set, new, batch, fields, map, spell"},
        MisuseCase{"help of a command that is not there",
                   {"help", "bach"},
                   2,
                   "help: неизвестная команда «bach»; может быть, batch?"}));

// A value of the --json option and the kind of output it must give. When json is false, ok is not
// looked at.
struct JsonChoiceCase {
  const char* rule;
  std::vector<std::string> arguments;
  int exit_code;
  bool json;
  bool ok;  // of the JSON object, when there is one
  friend void PrintTo(const JsonChoiceCase& row, std::ostream* out) { *out << row.rule; }
};

// Runs one JsonChoiceCase in the scratch folder of BatchProgramTest.
class JsonChoiceTest : public BatchProgramTest,
                       public testing::WithParamInterface<JsonChoiceCase> {};

// --json=false asks for text, and the JSON's "ok" says what the exit code says.
TEST_P(JsonChoiceTest, PrintsJsonOnlyWhenAskedAndOkAgreesWithTheExitCode) {
  Write(Doc("d.docx"), sample_);
  std::vector<std::string> arguments;
  for (std::string argument : GetParam().arguments) {
    arguments.push_back(argument == "DOC" ? Doc("d.docx").string() : argument);
  }
  Program run = Run(arguments);
  EXPECT_EQ(run.Wait(), GetParam().exit_code) << run.Err();
  const std::string out = run.Out();
  // Must stop the test when it fails, because front() on an empty string in the next check is
  // undefined.
  ASSERT_FALSE(out.empty()) << run.Err();
  // The first character is enough to tell the two forms apart, since a JSON answer starts with its
  // opening brace.
  EXPECT_EQ(out.front() == '{', GetParam().json) << out;
  if (GetParam().json) {
    EXPECT_EQ(Json::parse(out)["ok"], GetParam().ok) << out;
  }
}

// The spelling cases with --json=0 and --json both expect exit code 1 for the same word: the form
// of the output does not influence the result.
INSTANTIATE_TEST_SUITE_P(
    Rows, JsonChoiceTest,
    testing::Values(
        JsonChoiceCase{
            "show --json=false prints text", {"show", "DOC", "--json=false"}, 0, false, true},
        JsonChoiceCase{
            "show --json=true prints JSON", {"show", "DOC", "--json=true"}, 0, true, true},
        JsonChoiceCase{
            "spell --json=0 prints text", {"spell", "Разроботка", "--json=0"}, 1, false, false},
        JsonChoiceCase{"a misspelled word is ok false and exit 1",
                       {"spell", "Разроботка", "--json"},
                       1,
                       true,
                       false},
        JsonChoiceCase{"a clean text is ok true and exit 0",
                       {"spell", "Разработка системы", "--json"},
                       0,
                       true,
                       true}));

// `help COMMAND` is COMMAND's help, and `help` the program's; nothing runs.
TEST_F(BatchProgramTest, TheHelpCommandShowsTheHelpOfTheCommandItNames) {
  Program shown = Run({"help", "show"});
  EXPECT_EQ(shown.Wait(), 0) << shown.Err();
  EXPECT_NE(shown.Out().find("Показать 30 свойств документа"), std::string::npos) << shown.Out();
  EXPECT_NE(shown.Out().find("ФАЙЛ"), std::string::npos) << shown.Out();
  EXPECT_EQ(shown.Err(), "");
  Program all = Run({"help"});
  EXPECT_EQ(all.Wait(), 0) << all.Err();
  for (const char* command : {"show", "set", "new", "batch", "fields", "spell", "help"}) {
    // The two blanks before and the one after tie the match to an entry in the list of commands;
    // the same word inside a sentence or a longer word does not count.
    EXPECT_NE(all.Out().find(std::string("  ") + command + " "), std::string::npos)
        << command << " in " << all.Out();
  }
}

// No line of any help is wider than a terminal's 80 columns.
TEST_F(BatchProgramTest, EveryHelpFitsEightyColumns) {
  // The empty name stands for the program's own help, where --help is the first argument.
  for (const char* command : {"", "show", "set", "new", "batch", "fields", "spell", "help"}) {
    std::vector<std::string> help{"--help"};
    if (*command != '\0') help.insert(help.begin(), command);
    Program shown = Run(help);
    EXPECT_EQ(shown.Wait(), 0) << command;
    for (const std::string& line : Lines(shown.Out())) {
      std::size_t columns = 0;
      // Counts characters, not bytes: continuation bytes in UTF-8 have the form 10xxxxxx and are
      // skipped, so a Cyrillic letter of two bytes counts once and "ФАЙЛ", 8 bytes long, gives 4.
      // The cast is needed because char may be signed.
      for (const char c : line) columns += (static_cast<unsigned char>(c) & 0xC0u) != 0x80u;
      EXPECT_LE(columns, 80u) << command << ": " << line;
    }
  }
}

// --dry-run says what every row would do and why a row would fail, and writes nothing: no
// document changes, no file or folder is made.
TEST_F(BatchProgramTest, ADryRunSaysWhatEachRowWouldDoAndWritesNothing) {
  Write(Doc("a.docx"), sample_);
  Write(Doc("t.csv"), "файл;студ;уч-ном\na.docx;иванов иван;3\nнет.docx;петров;4\na.docx;;\n");
  Program set = Run({"batch", Doc("t.csv").string(), "--dry-run"});
  EXPECT_EQ(set.Wait(), 1) << set.Err();
  EXPECT_NE(
      set.Out().find("строка 2: " + Doc("a.docx").string() + ": будет записан, поля: студ, уч-ном"),
      std::string::npos)
      << set.Out();
  EXPECT_NE(set.Err().find("строка 3: " + Doc("нет.docx").string() + ": файл не найден"),
            std::string::npos)
      << set.Err();
  EXPECT_NE(
      set.Err().find("строка 4: " + Doc("a.docx").string() + ": тот же документ, что в строке 2"),
      std::string::npos)
      << set.Err();
  EXPECT_NE(set.Err().find("Проверка без записи: строк 3, будут выполнены 1, с ошибкой 2; "
                           "ничего не записано"),
            std::string::npos)
      << set.Err();
  EXPECT_EQ(Slurp(Doc("a.docx")), sample_);

  Write(Doc("g.csv"), "студ\nиванов иван\nпетров пётр\n");
  // The first student's document already exists, so without --force that row would fail, while the
  // second one's would be created.
  Write(Doc("Иванов И.docx"), sample_);
  Program made = Run({"batch", Doc("g.csv").string(), "--template", Template(), "--name",
                      Doc("{студ-ф} {студ-и}.docx").string(), "--dry-run", "--json"});
  EXPECT_EQ(made.Wait(), 1) << made.Err();
  const std::vector<std::string> lines = Lines(made.Out());
  // Two rows and the summary.
  ASSERT_EQ(lines.size(), 3u) << made.Out();
  EXPECT_NE(Json::parse(lines[0])["error"]["description"].get<std::string>().find(
                "файл уже существует (--force, чтобы заменить)"),
            std::string::npos)
      << lines[0];
  EXPECT_EQ(Json::parse(lines[1])["action"], "create") << lines[1];
  // The dry run shows the value as typed in the table; the capital letters seen in saved documents
  // are not applied to it.
  EXPECT_EQ(Json::parse(lines[1])["fields"]["студ"], "петров пётр") << lines[1];
  EXPECT_EQ(Json::parse(lines[2])["summary"]["would_fail"], 1) << lines[2];
  EXPECT_FALSE(fs::exists(Doc("Петров П.docx")));
  EXPECT_EQ(Slurp(Doc("Иванов И.docx")), sample_);

  // The target folder does not exist, and that is no error because a real run would make it. The
  // dry run has to say so and still not create it.
  Program into_folder = Run({"batch", Doc("g.csv").string(), "--template", Template(), "--name",
                             Doc("новая/{студ-ф}.docx").string(), "--dry-run"});
  EXPECT_EQ(into_folder.Wait(), 0) << into_folder.Err();
  EXPECT_NE(into_folder.Out().find("новая/Петров.docx: будет создан из шаблона, поля: студ"),
            std::string::npos)
      << into_folder.Out();
  EXPECT_FALSE(fs::exists(Doc("новая")));
}

// A value the property's type does not take is refused with the type and what would fit.
TEST_F(BatchProgramTest, ATypeRefusalNamesTheTypeAndWhatWouldFit) {
  // The sample is of no use here, since the test needs a document in which this property is stored
  // as a yes-or-no value instead of text.
  engine::testing::PackageBuilder::Document()
      .CustomProperties(engine::testing::TypedProperty(2, "тема", "<vt:bool>true</vt:bool>"))
      .WriteTo(Doc("typed.docx"));
  const std::string before = Slurp(Doc("typed.docx"));
  Program set = Run({"set", Doc("typed.docx").string(), "тема=Разработка системы"});
  EXPECT_EQ(set.Wait(), 1) << set.Err();
  EXPECT_NE(set.Err().find("Не записаны свойства: тема."), std::string::npos) << set.Err();
  EXPECT_NE(set.Err().find("Значение «Разработка системы» не подходит к типу свойства «тема» "
                           "(да или нет)."),
            std::string::npos)
      << set.Err();
  // The refused value must leave the file untouched to the byte, not rewritten with the same
  // content.
  EXPECT_EQ(Slurp(Doc("typed.docx")), before);
}

TEST_F(BatchProgramTest, EveryCommandHasRussianHelpAVersionAndAQuietMode) {
  // English words that standard help texts tend to contain. They are searched for anywhere in the
  // help and with regard to case, so a new option or example containing one of them, even inside a
  // longer word, fails the test.
  const std::vector<std::string> english{"Usage", "Options",      "OPTIONS",    "REQUIRED",
                                         "TEXT",  "Subcommands",  "SUBCOMMAND", "Positionals",
                                         "Print", "help message", "exit"};
  // The empty name is the program itself. A command's --version has to print the same line as the
  // program's.
  for (const std::string command : {"", "show", "set", "new", "batch", "spell"}) {
    std::vector<std::string> help{"--help"};
    std::vector<std::string> version{"--version"};
    if (!command.empty()) {
      help.insert(help.begin(), command);
      version.insert(version.begin(), command);
    }
    Program shown = Run(help);
    EXPECT_EQ(shown.Wait(), 0) << command;
    EXPECT_NE(shown.Out().find("Использование:"), std::string::npos) << shown.Out();
    for (const std::string& word : english) {
      EXPECT_EQ(shown.Out().find(word), std::string::npos) << command << ": " << word;
    }
    Program told = Run(version);
    EXPECT_EQ(told.Wait(), 0) << command;
    EXPECT_EQ(told.Out(), "titlepage-cli 0.1.0\n") << command;
  }

  Write(Doc("d.docx"), sample_);
  Write(scratch_ / "docs" / "t.csv", "файл;студ\nd.docx;иванов\nнет.docx;петров\n");
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"show", Doc("d.docx").string(), "-q"},
        std::vector<std::string>{"set", Doc("d.docx").string(), "уч-ном=2", "--quiet"},
        std::vector<std::string>{"new", Template(), Doc("n.docx").string(), "-q"},
        std::vector<std::string>{"spell", "Разроботка", "-q"}}) {
    Program quiet = Run(arguments);
    // Exit code 2 would mean that the quiet option was not accepted. Zero cannot be demanded,
    // because the misspelled word gives 1 even when nothing is printed.
    EXPECT_NE(quiet.Wait(), 2) << arguments[0] << quiet.Err();
    EXPECT_EQ(quiet.Out(), "") << arguments[0];
    EXPECT_EQ(quiet.Err(), "") << arguments[0];
  }
  Program batch = Run({"batch", (scratch_ / "docs" / "t.csv").string(), "-q"});
  EXPECT_EQ(batch.Wait(), 1);
  EXPECT_EQ(batch.Out(), "");
  const std::vector<std::string> errors = Lines(batch.Err());
  ASSERT_EQ(errors.size(), 2u) << batch.Err();  // the failing row and the summary
  EXPECT_NE(errors[0].find("строка 3: "), std::string::npos) << errors[0];
  EXPECT_NE(errors[1].find("ошибок 1"), std::string::npos) << errors[1];
}

TEST_F(BatchProgramTest, AFourDigitYearIsTakenAsItsLastTwoDigits) {
  Write(Doc("d.docx"), sample_);
  Program set = Run({"set", Doc("d.docx").string(), "год-поступления=2019", "уч-год=2024"});
  ASSERT_EQ(set.Wait(), 0) << set.Err();
  EXPECT_EQ(Shown(Doc("d.docx"), "год-поступления"), "19");
  EXPECT_EQ(Shown(Doc("d.docx"), "уч-год"), "24");
  // The entry year shows up in the code as 19, the study year 24 does not appear in it, and 007 is
  // the number the sample already had.
  EXPECT_EQ(Shown(Doc("d.docx"), "код"), "КЕДР.091900.007ПЗ");
}

TEST_F(BatchProgramTest, AHiddenDocumentIsFoundAndTheFieldCountIsOfPropertyFields) {
  // The name starts with a dot, which makes the file hidden on Linux; it must still be taken as a
  // .docx document like any other.
  Write(Doc(".скрытый.docx"), sample_);
  Program set = Run({"set", Doc(".скрытый.docx").string(), "уч-ном=5", "--json"});
  ASSERT_EQ(set.Wait(), 0) << set.Err();
  const Json object = Json::parse(set.Out());
  // The sample shows its properties through 49 DOCPROPERTY fields; its PAGE and NUMPAGES
  // fields are refreshed too but are no property of ours.
  EXPECT_EQ(object["fields_updated"], 49);
}

}  // namespace
