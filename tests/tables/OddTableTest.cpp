// Tables that are odd or made to hurt: encodings other than UTF-8, markup saved under a
// table's name, and tables whose few bytes expand to more than any department's table.

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <thread>

#include <gtest/gtest.h>

#include "TableFixtures.h"
#include "tables/Table.h"
#include "tables/TableFile.h"

namespace tables {
namespace {

using testing::BatchColumnNames;
using testing::CodePage;
using testing::InCodePage;

// Every ReadTable call in this file takes these options, so the code pages, the markup and the
// hostile tables are all read against the same column names.
ReadOptions BatchOptions() {
  ReadOptions options;
  options.column_names = BatchColumnNames();
  return options;
}

// A short group table in Russian: the kind whose code page a detector alone misreads.
constexpr std::string_view kShortGroup =
    "Файл;Студ;Рук;уч-груп\nа.docx;Иванов Иван;Петров П. П.;1ПО-21\n"
    "б.docx;ЁЛКИН ПЁТР;Щукин Юрий;1ПО-21\n";

// The bytes are not UTF-8, so PrintTo makes GoogleTest show only the rule when a case fails,
// instead of dumping the whole struct.
struct EncodingCase {
  const char* rule;
  std::string bytes;
  std::string format;
  friend void PrintTo(const EncodingCase& row, std::ostream* out) { *out << row.rule; }
};

class TableEncodingTest : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(TableEncodingTest, ReadsTheHeaderAndTheCellsAsTyped) {
  const Table table = ReadTable(GetParam().bytes, BatchOptions());
  ASSERT_EQ(table.error, "");
  EXPECT_EQ(table.format, GetParam().format);
  // The header counts as a row: kShortGroup has three lines, and its final newline adds no fourth
  // row.
  ASSERT_EQ(table.rows.size(), 3u);
  EXPECT_EQ(table.rows[0].cells, (std::vector<std::string>{"Файл", "Студ", "Рук", "уч-груп"}));
  // Ё lies outside the main run of letters in each of the three code pages (0xA8, 0xB3 and 0xF0),
  // so a decoder that only shifts the alphabet fails here.
  EXPECT_EQ(table.rows[2].cells[1], "ЁЛКИН ПЁТР");
  EXPECT_EQ(table.rows[2].cells[2], "Щукин Юрий");
}

INSTANTIATE_TEST_SUITE_P(
    CodePages, TableEncodingTest,
    ::testing::Values(EncodingCase{"Windows-1251, Excel's CSV on Russian Windows",
                                   InCodePage(kShortGroup, CodePage::kWindows1251),
                                   "CSV, Windows-1251, разделитель «;»"},
                      EncodingCase{"KOI8-R, as older Unix programs write",
                                   InCodePage(kShortGroup, CodePage::kKoi8R),
                                   "CSV, KOI8-R, разделитель «;»"},
                      EncodingCase{"CP866, as DOS-era programs write",
                                   InCodePage(kShortGroup, CodePage::kCp866),
                                   "CSV, CP866, разделитель «;»"}));

// This is a plain TEST that does not use the fixture class. The suites stay apart because the
// parameterised one is registered with its prefix, as CodePages/TableEncodingTest.
TEST(TableEncodingTest, AFlatOpenDocumentSpreadsheetIsRead) {
  const Table table = ReadTable(
      testing::FlatOdsWithRows(
          R"(<table:table-row><table:table-cell><text:p>файл</text:p></table:table-cell>)"
          R"(<table:table-cell><text:p>студ</text:p></table:table-cell></table:table-row>)"
          R"(<table:table-row><table:table-cell><text:p>a.docx</text:p></table:table-cell>)"
          R"(<table:table-cell><text:p>Иванов</text:p></table:table-cell></table:table-row>)"),
      BatchOptions());
  ASSERT_EQ(table.error, "");
  EXPECT_EQ(table.format, ".fods, лист «Лист1»");
  ASSERT_EQ(table.rows.size(), 2u);
  EXPECT_EQ(table.rows[1].cells, (std::vector<std::string>{"a.docx", "Иванов"}));
}

TEST(TableEncodingTest, AWebPageInUtf16IsSeenToo) {
  const std::string page = "<html><body><table><tr><td>x</td></tr></table></body></html>";
  std::string bytes = "\xFF\xFE";
  // The braces make a string of two characters, c and a zero byte, which is the little-endian
  // UTF-16 form of an ASCII character: '<' becomes 3C 00. Parentheses would mean c copies of the
  // zero byte.
  for (const char c : page) bytes += std::string{c, '\0'};
  EXPECT_EQ(ReadTable(bytes, BatchOptions()).error,
            "похоже на HTML, сохраните таблицу как CSV или xlsx");
}

// The most memory the process has held so far, in bytes.
std::size_t PeakResidentBytes() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  // Linux gives ru_maxrss in KiB. It is a high-water mark that never falls, so memory used earlier
  // in the same process counts too.
  return static_cast<std::size_t>(usage.ru_maxrss) * 1024;
}

class HostileTableTest : public ::testing::TestWithParam<testing::HostileTable> {};

TEST_P(HostileTableTest, IsRefusedWithItsReasonInBoundedMemoryAndTime) {
  // Only the reading is timed. Building the tables happens earlier, when the parameters are
  // generated.
  const auto start = std::chrono::steady_clock::now();
  const Table table = ReadTable(GetParam().bytes, BatchOptions());
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(table.error, GetParam().error);
  // A refusal must not hand out the rows read before the limit was met.
  EXPECT_TRUE(table.rows.empty());
  // Each case runs in a process of its own: its peak is the fixture and the reading.
  constexpr std::size_t kPeakBound = std::size_t{400} << 20;
  EXPECT_LT(PeakResidentBytes(), kPeakBound);
  EXPECT_LT(elapsed, std::chrono::seconds(10));
}

INSTANTIATE_TEST_SUITE_P(Tables, HostileTableTest, ::testing::ValuesIn(testing::HostileTables()),
                         [](const auto& row) {
                           std::string name = row.param.name;
                           // GoogleTest accepts only letters, digits and underscores in a
                           // parameter name, so "csv-too-many-rows" becomes "csv_too_many_rows".
                           // Names must still differ after this change.
                           for (char& c : name) {
                             if (c == '-') c = '_';
                           }
                           return name;
                         });

// A scratch folder of this test case, removed at its end.
class TableFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's own name is part of the path, so different tests of this fixture can run at once
    // in separate processes.
    folder_ = std::filesystem::path(TITLEPAGE_BINARY_DIR) / "table-file-test" /
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Clears what a run that was killed before TearDown may have left.
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::filesystem::path folder_;
};

TEST_F(TableFileTest, AFolderIsNotAnEmptyTable) {
  const TableBytes read = ReadTableFile(folder_.string(), 1 << 20, {});
  EXPECT_EQ(read.error, "это папка, а не таблица");
}

TEST_F(TableFileTest, AnEndlessFileStopsAtTheLimit) {
  // /dev/zero never reports an end of file, so only the limit can end the reading. The 1 МиБ in
  // the message is the 1 << 20 passed here.
  const TableBytes read = ReadTableFile("/dev/zero", 1 << 20, {});
  EXPECT_EQ(read.error, "таблица слишком велика: больше 1 МиБ");
  EXPECT_TRUE(read.bytes.empty());
}

TEST_F(TableFileTest, AFileIsReadWhole) {
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is read.
  std::ofstream(folder_ / "t.csv") << "файл\na.docx\n";
  const TableBytes read = ReadTableFile((folder_ / "t.csv").string(), 1 << 20, {});
  EXPECT_EQ(read.error, "");
  EXPECT_EQ(read.bytes, "файл\na.docx\n");
}

TEST_F(TableFileTest, AMissingFileGivesItsSystemError) {
  const TableBytes read = ReadTableFile((folder_ / "none.csv").string(), 1 << 20, {});
  EXPECT_EQ(read.open_error, ENOENT);
}

TEST_F(TableFileTest, AFifoWithoutAWriterWaitsOnlyUntilAStop) {
  const std::filesystem::path fifo = folder_ / "t.csv";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto start = std::chrono::steady_clock::now();
  // The callback turns true after 300 ms. As no writer ever opens the FIFO, it is the only thing
  // that can end the wait.
  const TableBytes read = ReadTableFile(fifo.string(), 1 << 20, [&] {
    return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(300);
  });
  EXPECT_TRUE(read.stopped);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(TableFileTest, AFifoIsReadOnceItsWriterComesAndGoes) {
  const std::filesystem::path fifo = folder_ / "t.csv";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Opening a FIFO for writing blocks until a reader has it open. The temporary closes at the
    // end of the statement, and that gives the reader its end of file.
    std::ofstream(fifo) << "файл\na.docx\n";
  });
  const TableBytes read = ReadTableFile(fifo.string(), 1 << 20, {});
  // The thread must be joined before it is destroyed, or the program terminates.
  writer.join();
  EXPECT_EQ(read.error, "");
  EXPECT_EQ(read.bytes, "файл\na.docx\n");
}

}  // namespace
}  // namespace tables
