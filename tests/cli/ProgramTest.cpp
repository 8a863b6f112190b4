// titlepage-cli as a script runs it: the real program on copies of the sample documents.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ProgramRun.h"
#include "TestPackages.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

using CliRun = test_support::ProgramRun;
using test_support::Slurp;

// Runs the program with an argument vector (no shell between us and the file names).
CliRun RunCli(std::vector<std::string> arguments) {
  // The program's path becomes argv[0]. The vector is taken by value, so the insertion does not
  // reach the caller's list.
  arguments.insert(arguments.begin(), TITLEPAGE_CLI);
  return test_support::RunProgram(arguments);
}

// The last line of JSON Lines output, parsed.
Json LastJsonLine(const std::string& text) {
  // Each nonempty line overwrites the one before, so what remains is the summary a batch prints
  // after its rows. Output without a nonempty line makes the parse throw, which fails the test.
  std::istringstream lines(text);
  std::string last;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) last = line;
  }
  return Json::parse(last);
}

// Gives each test a folder of its own, so files of the same name in different tests do not meet.
// The folder is cleared before the test as well as after it, because an interrupted run skips
// TearDown.
class ProgramTest : public testing::Test {
 protected:
  void SetUp() override {
    scratch_ = fs::path(TITLEPAGE_BINARY_DIR) / "cli-program-test" /
               testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(scratch_);
    // The name of a parameterized test contains a slash, as in GivesOneClearLineAndItsExitCode/0,
    // so more than one level may have to be created.
    fs::create_directories(scratch_);
  }
  void TearDown() override { fs::remove_all(scratch_); }

  // The commands write in place, so they get a copy and the sample in the source tree stays as it
  // is. copy_file throws when the target exists: use a name once per test.
  fs::path CopyOfSample(const std::string& name) {
    const fs::path copy = scratch_ / name;
    fs::copy_file(fs::path(TITLEPAGE_SOURCE_DIR) / "examples" / "diploma.docx", copy);
    return copy;
  }
  CliRun Cli(const std::vector<std::string>& arguments) { return RunCli(arguments); }
  // Reads a value back through the program's own show command, in a second process, so it sees
  // what really reached the disk. Trailing spaces are kept and matter to the callers.
  std::string ShownValue(const fs::path& document, const std::string& key) {
    const CliRun shown = Cli({"show", document.string()});
    // The colon and space belong to the prefix so that "студ" does not pick up the line of
    // "студ-и" or "студ-ф".
    const std::string prefix = key + ": ";
    std::istringstream lines(shown.out);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
    }
    return "<none>";
  }

  fs::path scratch_;
};

TEST_F(ProgramTest, SetThenShowRoundTripsAndTheCodeFollows) {
  const fs::path document = CopyOfSample("d.docx");
  const CliRun set = Cli({"set", document.string(), "студ=сидоров сидор", "уч-ном=3"});
  ASSERT_EQ(set.exit_code, 0) << set.err;
  // A name has three parts. With two given, the separator before the absent third stays, hence the
  // space at the end; a single word leaves two spaces, as in "Орлов  ".
  EXPECT_EQ(ShownValue(document, "студ"), "Сидоров Сидор ");
  EXPECT_EQ(ShownValue(document, "студ-и"), "С");
  // The code was not set here: it is derived from уч-ном, with 3 padded to 003.
  EXPECT_EQ(ShownValue(document, "код"), "КЕДР.092100.003ПЗ");
}

// A command that cannot write every value writes none: the file stays byte for byte.
TEST_F(ProgramTest, AFailingWriteLeavesTheDocumentByteIdentical) {
  const fs::path document = CopyOfSample("d.docx");
  const std::string before = Slurp(document);
  // The byte 0xFF cannot occur in UTF-8, so рук is unwritable while студ alone would have
  // succeeded.
  const CliRun set = Cli({"set", document.string(), "студ=сидоров сидор", "рук=\xff"});
  EXPECT_EQ(set.exit_code, 1);
  EXPECT_NE(set.err.find("Не записаны свойства: рук"), std::string::npos) << set.err;
  EXPECT_NE(set.err.find("Документ не изменён"), std::string::npos) << set.err;
  EXPECT_EQ(Slurp(document), before);

  // A batch row writing text into a boolean topic fails, and its other values stay unwritten.
  engine::testing::PackageBuilder::Document()
      .CustomProperties(engine::testing::TypedProperty(2, "тема", "<vt:bool>true</vt:bool>"))
      .WriteTo(scratch_ / "typed.docx");
  // A healthy document in the row after the failing one shows that all-or-nothing applies to a
  // row, not to the whole table.
  CopyOfSample("ok.docx");
  const std::string typed_before = Slurp(scratch_ / "typed.docx");
  // The names are bare, yet the documents meant are those beside the table.
  std::ofstream(scratch_ / "t.csv") << "файл;тема;студ\n"
                                    << "typed.docx;Разработка системы;иванов иван\n"
                                    << "ok.docx;Разработка системы;иванов иван\n";
  const CliRun batch = Cli({"batch", (scratch_ / "t.csv").string(), "--jobs", "1"});
  EXPECT_EQ(batch.exit_code, 1);
  EXPECT_NE(batch.err.find("строка 2: "), std::string::npos) << batch.err;
  EXPECT_EQ(Slurp(scratch_ / "typed.docx"), typed_before);
  EXPECT_EQ(ShownValue(scratch_ / "ok.docx", "студ"), "Иванов Иван ");
}

// Storing values the document holds already writes nothing and says so.
TEST_F(ProgramTest, ASetThatChangesNothingSaysSo) {
  const fs::path document = CopyOfSample("d.docx");
  ASSERT_EQ(Cli({"set", document.string(), "студ=сидоров сидор"}).exit_code, 0);
  const std::string before = Slurp(document);
  // The time is compared too, because rewriting the file with identical bytes would pass the
  // content check.
  const auto modified = fs::last_write_time(document);
  // The argument is in lower case while the document already holds "Сидоров Сидор ", so the
  // comparison has to use the value as it would be stored, not as it was typed.
  const CliRun again = Cli({"set", document.string(), "студ=сидоров сидор"});
  EXPECT_EQ(again.exit_code, 0) << again.err;
  EXPECT_NE(again.out.find("без изменений"), std::string::npos) << again.out;
  EXPECT_EQ(again.out.find("сохранено"), std::string::npos) << again.out;
  EXPECT_EQ(Slurp(document), before);
  EXPECT_EQ(fs::last_write_time(document), modified);
}

// A topic of several lines is checked word by word: its line breaks and tabs cut words.
TEST_F(ProgramTest, SpellCutsWordsAtLineBreaksAndTabs) {
  // A separator that did not cut would glue neighbours together, for example Разработка and
  // системы, into one unknown word, and the run would report it.
  const CliRun run = Cli({"spell", "Разработка\nсистемы\r\nучёта\tзаявок"});
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_TRUE(run.out.empty()) << run.out;
}

// A lock that LibreOffice left on this computer when it crashed (its user runs no LibreOffice
// here: this one has no account at all) names the program, user, host, time and lock file,
// and --ignore-lock opens the document anyway.
TEST_F(ProgramTest, AStaleLockIsNamedAndIgnoreLockOpensAnyway) {
  const fs::path document = CopyOfSample("d.docx");
  // The lock must carry this computer's real name to count as left here, so it is asked for at run
  // time. The zeroed buffer and the size less one keep the string terminated even if a long name
  // is cut.
  char host[256] = {};
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  const fs::path lock = scratch_ / ".~lock.d.docx#";
  std::ofstream(lock) << "Анна Иванова,titlepage-no-such-user," << host
                      << ",22.12.2026 09:15,file:///home/anna/.config/libreoffice/4;";
  const std::string before = Slurp(document);
  // The value itself is acceptable, so the refusal can come from the lock alone.
  const CliRun refused = Cli({"set", document.string(), "студ=x"});
  EXPECT_EQ(refused.exit_code, 1);
  for (const std::string& piece :
       std::vector<std::string>{"LibreOffice", "Анна Иванова", "titlepage-no-such-user@",
                                "22.12.2026 09:15", "сбоя", lock.string(), "--ignore-lock"}) {
    // EXPECT rather than ASSERT lets the loop go on, so one run lists all the missing pieces.
    EXPECT_NE(refused.err.find(piece), std::string::npos) << piece << " in " << refused.err;
  }
  EXPECT_EQ(Slurp(document), before);

  const CliRun forced = Cli({"set", document.string(), "студ=сидоров", "--ignore-lock"});
  EXPECT_EQ(forced.exit_code, 0) << forced.err;
  EXPECT_EQ(ShownValue(document, "студ-ф"), "Сидоров");
  EXPECT_FALSE(fs::exists(lock)) << "the stale lock gave way to ours, and ours is gone";
}

// Reading needs no lock: show of a document held elsewhere works and says where it is open;
// new --force does not replace it.
TEST_F(ProgramTest, AHeldDocumentIsShownButNotReplaced) {
  const fs::path document = CopyOfSample("d.docx");
  // The first field, the full name, is empty, so the name in the messages has to come from the
  // second field. The foreign host separates this lock from the stale one above.
  std::ofstream(scratch_ / ".~lock.d.docx#") << ",Анна Иванова,other-host,22.12.2026 09:15,4242;";
  const std::string before = Slurp(document);
  const CliRun shown = Cli({"show", document.string()});
  EXPECT_EQ(shown.exit_code, 0) << shown.err;
  EXPECT_NE(shown.out.find("тема: "), std::string::npos) << shown.out;
  // The notice about the holder goes to the error stream, which leaves the standard output to the
  // properties even though the exit code is 0.
  EXPECT_NE(shown.err.find("Анна Иванова"), std::string::npos) << shown.err;
  EXPECT_NE(shown.err.find("other-host"), std::string::npos) << shown.err;

  const std::string template_path =
      (fs::path(TITLEPAGE_SOURCE_DIR) / "examples" / "diploma-template.dotx").string();
  const CliRun replaced = Cli({"new", template_path, document.string(), "--force"});
  // --force answers "the file exists", not "the file is in use". The code is 1, a failed
  // operation, where an existing file without --force gives 2.
  EXPECT_EQ(replaced.exit_code, 1);
  EXPECT_NE(replaced.err.find("Анна Иванова"), std::string::npos) << replaced.err;
  EXPECT_EQ(Slurp(document), before);
}

TEST_F(ProgramTest, ShowNeverChangesTheFile) {
  const fs::path document = CopyOfSample("d.docx");
  const std::string before = Slurp(document);
  const CliRun shown = Cli({"show", document.string(), "--json"});
  EXPECT_EQ(shown.exit_code, 0) << shown.err;
  // The whole output must be one JSON value: a stray line of text before or after it would make
  // the parse throw.
  const Json object = Json::parse(shown.out);
  EXPECT_EQ(object["ok"], true);
  // The properties form an array in a fixed order, and this pins тема to the second place.
  EXPECT_EQ(object["properties"][1]["key"], "тема");
  EXPECT_EQ(Slurp(document), before);
}

TEST_F(ProgramTest, FieldsAuditsTheSampleWithoutChangingIt) {
  const fs::path document = CopyOfSample("d.docx");
  const std::string before = Slurp(document);
  const CliRun audited = Cli({"fields", document.string()});
  EXPECT_EQ(audited.exit_code, 0) << audited.err;
  EXPECT_NE(audited.out.find("верхний колонтитул"), std::string::npos) << audited.out;
  // The counts describe the sample document: editing its fields, or the program's list of keys,
  // means updating the numbers here and below.
  EXPECT_NE(
      audited.out.find("Поля показывают 30 из 30 ключей программы, все эти поля актуальны.\n"),
      std::string::npos)
      << audited.out;
  const CliRun json = Cli({"fields", document.string(), "--json"});
  EXPECT_EQ(json.exit_code, 0) << json.err;
  const Json audit = Json::parse(json.out);
  EXPECT_EQ(audit["ok"], true);
  EXPECT_TRUE(audit["keys_not_shown"].empty());
  // This counts fields while the 30 above counts keys. The totals differ because one key may be
  // shown by several fields.
  EXPECT_EQ(audit["summary"]["current"], 45);
  EXPECT_EQ(Slurp(document), before);
}

TEST_F(ProgramTest, NewMakesADocumentFromTheTemplateAndNeverOverwrites) {
  const fs::path out = scratch_ / "новый.docx";
  const std::string template_path =
      (fs::path(TITLEPAGE_SOURCE_DIR) / "examples" / "diploma-template.dotx").string();
  const CliRun made = Cli({"new", template_path, out.string(), "студ=петров пётр", "уч-ном=12"});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  EXPECT_EQ(ShownValue(out, "студ"), "Петров Пётр ");
  EXPECT_EQ(ShownValue(out, "код"), "КЕДР.092100.012ПЗ");
  const std::string first = Slurp(out);

  // No values are given, so the existing file is the one reason for the refusal, and first proves
  // that the earlier result survived it.
  const CliRun again = Cli({"new", template_path, out.string()});
  EXPECT_EQ(again.exit_code, 2);
  EXPECT_NE(again.err.find("файл уже существует"), std::string::npos) << again.err;
  EXPECT_EQ(Slurp(out), first);

  const CliRun forced = Cli({"new", template_path, out.string(), "--force", "студ=орлов"});
  EXPECT_EQ(forced.exit_code, 0) << forced.err;
  // One word fills just the first of three name parts, so both separators remain at the end.
  EXPECT_EQ(ShownValue(out, "студ"), "Орлов  ");
}

TEST_F(ProgramTest, NewNeverReplacesAFileAnotherProgramHolds) {
  const fs::path out = scratch_ / "занят.docx";
  const std::string template_path =
      (fs::path(TITLEPAGE_SOURCE_DIR) / "examples" / "diploma-template.dotx").string();
  // Plain text is enough here: the lock has to be respected whatever the file contains, and a
  // short string makes the comparison exact.
  std::ofstream(out) << "their document";
  // The lock's name is built from the document's full name, Cyrillic letters included, so the
  // program has to find it for such a name too.
  std::ofstream(scratch_ / ".~lock.занят.docx#") << "Мария,maria,pc,21.12.2025 14:05,file:///m;";
  const CliRun forced = Cli({"new", template_path, out.string(), "--force"});
  EXPECT_EQ(forced.exit_code, 1);
  EXPECT_NE(forced.err.find("Мария"), std::string::npos) << forced.err;
  EXPECT_EQ(Slurp(out), "their document");
}

TEST_F(ProgramTest, NewIntoAMissingFolderNamesTheFolder) {
  const std::string template_path =
      (fs::path(TITLEPAGE_SOURCE_DIR) / "examples" / "diploma-template.dotx").string();
  const CliRun made = Cli({"new", template_path, (scratch_ / "нет" / "x.docx").string()});
  EXPECT_EQ(made.exit_code, 2);
  // The message must name the missing folder, not the file in it, since the absent folder is what
  // the user has to correct.
  EXPECT_NE(made.err.find("папки «" + (scratch_ / "нет").string() + "» нет"), std::string::npos)
      << made.err;
  // Exactly one line break means the error is a single line, with no usage text or second message
  // after it.
  EXPECT_EQ(std::count(made.err.begin(), made.err.end(), '\n'), 1) << made.err;
}

TEST_F(ProgramTest, BatchRunsEveryRowAndReportsTheFailingOneByLine) {
  for (const char* name : {"a.docx", "b.docx", "c.docx"}) CopyOfSample(name);
  std::ofstream(scratch_ / "группа.csv") << "\xEF\xBB\xBF"
                                            "файл;студ;уч-ном\r\n"
                                         << "a.docx;иванов иван иванович;1\r\n"
                                         << "b.docx;\"петров; пётр\";\r\n"
                                         << "нет.docx;кто-то;3\r\n"
                                         << "c.docx;;abc\r\n";
  const std::string before_c = Slurp(scratch_ / "c.docx");
  // With three jobs the rows may finish in another order, so the line number in a message has to
  // come from the table, not from the order of completion.
  const CliRun batch = Cli({"batch", (scratch_ / "группа.csv").string(), "--jobs", "3"});
  EXPECT_EQ(batch.exit_code, 1);
  EXPECT_EQ(ShownValue(scratch_ / "a.docx", "студ"), "Иванов Иван Иванович");
  EXPECT_EQ(ShownValue(scratch_ / "a.docx", "код"), "КЕДР.092100.001ПЗ");
  // The semicolon inside the quotes is part of the value and stays with the first word; it did not
  // split the cell.
  EXPECT_EQ(ShownValue(scratch_ / "b.docx", "студ"), "Петров; Пётр ");
  EXPECT_EQ(ShownValue(scratch_ / "b.docx", "уч-ном"), "7");  // an empty cell keeps the value
  EXPECT_NE(batch.err.find("строка 4: "), std::string::npos) << batch.err;
  EXPECT_NE(batch.err.find("строка 5: значение «abc»"), std::string::npos) << batch.err;
  EXPECT_EQ(Slurp(scratch_ / "c.docx"), before_c);
  EXPECT_NE(batch.err.find("успешно 2, ошибок 2"), std::string::npos) << batch.err;
}

TEST_F(ProgramTest, EveryOtherNameOfADocumentIsAnErrorOfItsRow) {
  // sub is a link into other/, so sub/../a.docx is other/a.docx to the system, not ./a.docx.
  const fs::path document = CopyOfSample("a.docx");
  fs::create_directories(scratch_ / "other" / "inner");
  fs::copy_file(document, scratch_ / "other" / "a.docx");
  fs::create_directory_symlink(scratch_ / "other" / "inner", scratch_ / "sub");
  // A hard link has a different path for the same file, so comparing paths, however well
  // normalized, would not find this repeat.
  fs::create_hard_link(document, scratch_ / "link.docx");
  // This table uses commas where others use semicolons, and no option says so: the separator is
  // found from the file itself.
  std::ofstream(scratch_ / "t.csv") << "файл,студ\na.docx,первый\n./a.docx,второй\n"
                                       "link.docx,третий\nsub/../a.docx,четвёртый\n";
  // There is a job for each row, so all could start at once, yet the first row in the table must
  // be the one that keeps the document.
  const CliRun batch = Cli({"batch", (scratch_ / "t.csv").string(), "--jobs", "4"});
  EXPECT_EQ(batch.exit_code, 1);
  // The row said ./a.docx, and the message shows the full path without the dot.
  EXPECT_NE(batch.err.find("строка 3: " + (scratch_ / "a.docx").string() +
                           ": тот же документ, что в строке 2"),
            std::string::npos)
      << batch.err;
  EXPECT_NE(batch.err.find("строка 4: " + (scratch_ / "link.docx").string() +
                           ": тот же документ, что в строке 2"),
            std::string::npos)
      << batch.err;
  EXPECT_EQ(ShownValue(document, "студ"), "Первый  ");
  EXPECT_EQ(ShownValue(scratch_ / "other" / "a.docx", "студ"), "Четвёртый  ");
  EXPECT_NE(batch.err.find("успешно 2, ошибок 2"), std::string::npos) << batch.err;
}

TEST_F(ProgramTest, BatchWithATemplateMakesEachRowsFile) {
  // Neither document exists beforehand. With --template a row creates its file, where a plain
  // batch reports a missing file as an error.
  std::ofstream(scratch_ / "t.csv") << "файл,студ\nx.docx,иванов\ny.docx,петров\n";
  const std::string template_path =
      (fs::path(TITLEPAGE_SOURCE_DIR) / "examples" / "diploma-template.dotx").string();
  const CliRun batch =
      Cli({"batch", (scratch_ / "t.csv").string(), "--template", template_path, "--json"});
  EXPECT_EQ(batch.exit_code, 0) << batch.err;
  EXPECT_EQ(ShownValue(scratch_ / "y.docx", "студ-ф"), "Петров");
  EXPECT_EQ(LastJsonLine(batch.out)["summary"]["failed"], 0) << batch.out;
}

// One failing command line and what it must report. In arguments, "DOC" and "CSV" are placeholders
// that the test replaces with paths.
struct ErrorCase {
  const char* rule;
  std::vector<std::string> arguments;
  int exit_code;
  std::string message_part;
  // googletest finds this friend by argument lookup and prints the rule's name for a failed row
  // instead of the raw bytes of the struct.
  friend void PrintTo(const ErrorCase& row, std::ostream* out) { *out << row.rule; }
};

// Inherits the scratch folder and helpers of ProgramTest and adds the parameter, so each row runs
// on a fresh copy of the sample.
class ProgramErrorTest : public ProgramTest, public testing::WithParamInterface<ErrorCase> {};

TEST_P(ProgramErrorTest, GivesOneClearLineAndItsExitCode) {
  const fs::path document = CopyOfSample("d.docx");
  std::ofstream(scratch_ / "bad.csv") << "файл,студ\n\"a.docx,x\n";
  std::vector<std::string> arguments;
  // The scratch folder exists only once the test runs, long after the rows were built, so the
  // paths are filled in here. The loop variable is a copy, which leaves the shared parameter
  // unchanged.
  for (std::string argument : GetParam().arguments) {
    if (argument == "DOC") argument = document.string();
    if (argument == "CSV") argument = (scratch_ / "bad.csv").string();
    arguments.push_back(argument);
  }
  const std::string before = Slurp(document);
  const CliRun run = Cli(arguments);
  EXPECT_EQ(run.exit_code, GetParam().exit_code) << run.err;
  EXPECT_NE(run.err.find(GetParam().message_part), std::string::npos) << run.err;
  // Checked for rows that do not name the document as well, where it holds trivially.
  EXPECT_EQ(Slurp(document), before);
}

// The rows show the split between the codes: 2 for a wrong command line, a missing file or a
// malformed table, and 1 for an existing file that cannot be opened as a document.
INSTANTIATE_TEST_SUITE_P(
    Rows, ProgramErrorTest,
    testing::Values(
        ErrorCase{"unknown key", {"set", "DOC", "автор=x"}, 2, "неизвестный ключ «автор»"},
        ErrorCase{"missing folder",
                  {"set", "/nonexistent/x.docx", "студ=x"},
                  2,
                  "папки «/nonexistent» нет"},
        ErrorCase{
            "missing file", {"set", TITLEPAGE_SOURCE_DIR "/x.docx", "студ=x"}, 2, "файл не найден"},
        ErrorCase{"bad CSV line", {"batch", "CSV"}, 2, "строка 2: кавычка не закрыта"},
        ErrorCase{
            "not a Word document", {"show", TITLEPAGE_SOURCE_DIR "/README.md"}, 1, "README.md"},
        ErrorCase{"no command", {}, 2, "не задана команда"}));

TEST_F(ProgramTest, ALockedDocumentIsRefusedAndUntouched) {
  const fs::path document = CopyOfSample("d.docx");
  // A lock file as LibreOffice writes it: its owner, host, user folder, time and process.
  std::ofstream(scratch_ / ".~lock.d.docx#") << ",Анна Иванова,other-host,22.12.2026 09:15,4242;";
  const std::string before = Slurp(document);
  // Without --ignore-lock the command must stop before writing. The error has to name the holder
  // so that the user knows whom to ask.
  const CliRun run = Cli({"set", document.string(), "студ=x"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.err.find("Анна Иванова"), std::string::npos) << run.err;
  EXPECT_EQ(Slurp(document), before);
}

TEST_F(ProgramTest, SpellListsMisspelledWordsInTextOrder) {
  const CliRun run = Cli({"spell", "Разроботка информационой системы учёта"});
  EXPECT_EQ(run.exit_code, 1) << run.err;
  // The colon ties the match to the heading of a word's entry. Comparing the two positions then
  // shows that entries follow the text: р comes after и in the alphabet, so a sorted list would
  // fail.
  const auto first = run.out.find("Разроботка:");
  const auto second = run.out.find("информационой:");
  ASSERT_NE(first, std::string::npos) << run.out;
  ASSERT_NE(second, std::string::npos) << run.out;
  EXPECT_LT(first, second);
  EXPECT_NE(run.out.find("Разработка"), std::string::npos);
  EXPECT_NE(run.out.find("информационной"), std::string::npos);
  // Correct words from the same text must not appear, even though the run as a whole exits with 1.
  EXPECT_EQ(run.out.find("системы"), std::string::npos);

  // Latin words, a word that mixes both alphabets and an abbreviation in capitals are accepted
  // without a report.
  const CliRun clean = Cli({"spell", "web-приложения для СУБД PostgreSQL"});
  EXPECT_EQ(clean.exit_code, 0) << clean.out << clean.err;
  EXPECT_TRUE(clean.out.empty()) << clean.out;
}

}  // namespace
