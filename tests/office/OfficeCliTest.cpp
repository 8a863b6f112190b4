// titlepage-cli on Word 97-2003 files, the real program with the real LibreOffice: show and
// set of a .doc, a .doc made from a .dot, LibreOffice hidden from the program, and nothing of
// LibreOffice left running when the program has ended.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "OfficeTestSupport.h"
#include "office/OfficeProvider.h"

// These tests run titlepage-cli as a separate process and judge it by its exit code, its output,
// the files it writes and the processes it leaves. Convert first makes the legacy files in this
// process through the backend; Cli then runs the program with a cache folder of its own, and
// ProcessesWith searches for that path to find the program's LibreOffice. One test has to kill the
// program halfway, so it goes round Cli to posix_spawn and builds the environment from environ,
// which POSIX leaves to the program to declare.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using office_test::LegacyProperties;
using office_test::ProcessesWith;
using office_test::ProgramRun;
using office_test::RunProgram;
using office_test::Slurp;

class OfficeCliTest : public testing::Test {
 protected:
  void SetUp() override {
    scratch_ = office_test::ScratchFor("office-cli-test");
    // Convert uses another cache folder, so a search for this path does not count the converter's
    // LibreOffice.
    cache_ = scratch_ / "cache";
  }

  // path written by the backend from source (SaveAs in the format path's extension names).
  void Convert(const fs::path& source, const fs::path& path) {
    office::OfficeOptions options;
    options.cache_folder = office_test::TestCacheFolder().string();
    office::OfficeProvider provider(options);
    const word::ApplicationPtr application = provider.CreateInstance();
    auto opened = application->DocumentsOpen(source.string());
    ASSERT_TRUE(opened) << opened.error().description;
    const word::Status saved = (*opened)->SaveAs(path.string(), word::Replace::kNo);
    ASSERT_TRUE(saved) << saved.error().description;
    // The conversion's LibreOffice has to be gone before the program opens the new file.
    ASSERT_TRUE(application->Quit());
  }

  fs::path SampleDoc() {
    const fs::path docx = scratch_ / "source.docx";
    // Without an overwrite option copy_file throws when the target exists, so SampleDoc can be
    // called once per scratch folder.
    fs::copy_file(fs::path(TITLEPAGE_SOURCE_DIR) / "examples" / "diploma.docx", docx);
    const fs::path doc = scratch_ / "diploma.doc";
    Convert(docx, doc);
    return doc;
  }

  ProgramRun Cli(const std::vector<std::string>& arguments,
                 std::map<std::string, std::string> env = {}) {
    std::vector<std::string> argv{TITLEPAGE_CLI};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // emplace keeps an entry that is already there, so a caller's own XDG_CACHE_HOME would win
    // over this one.
    env.emplace("XDG_CACHE_HOME", cache_.string());
    return RunProgram(argv, env);
  }

  fs::path scratch_;
  fs::path cache_;
};

TEST_F(OfficeCliTest, SetOfADocWritesItSaysSoOnceAndLeavesNoLibreOfficeRunning) {
  const fs::path doc = SampleDoc();
  const ProgramRun set = Cli({"set", doc.string(), "студ=сидоров сидор сидорович", "уч-ном=9"});
  ASSERT_EQ(set.exit_code, 0) << set.err;
  // The 9 given for уч-ном appears in the code as 009.
  EXPECT_NE(set.out.find("сохранено, код КЕДР.092100.009ПЗ"), std::string::npos) << set.out;
  EXPECT_NE(set.err.find("записан программой LibreOffice"), std::string::npos) << set.err;
  // The first and last occurrence coincide only if the notice is printed once. Both would be npos
  // if it were missing, which the check above excludes.
  EXPECT_EQ(set.err.find("записан программой LibreOffice"),
            set.err.rfind("записан программой LibreOffice"));
  EXPECT_TRUE(ProcessesWith(cache_.string()).empty());

  const auto stored = LegacyProperties(doc);
  EXPECT_EQ(stored.at("студ"), "Сидоров Сидор Сидорович");
  EXPECT_EQ(stored.at("уч-ном"), "9");
  // A second process reads the file back, so the values come from the disk and not from the run
  // that set them.
  const ProgramRun shown = Cli({"show", doc.string()});
  ASSERT_EQ(shown.exit_code, 0) << shown.err;
  EXPECT_NE(shown.out.find("код: КЕДР.092100.009ПЗ\n"), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("студ-ф: Сидоров\n"), std::string::npos);
  EXPECT_TRUE(ProcessesWith(cache_.string()).empty());
}

TEST_F(OfficeCliTest, ALibreOfficeLeftByAKilledRunIsEndedByTheNextRun) {
  const fs::path doc = SampleDoc();
  const std::string before = Slurp(doc);
  // titlepage-cli killed while its private LibreOffice runs: that LibreOffice is left over.
  std::vector<std::string> arguments{TITLEPAGE_CLI, "set", doc.string(), "уч-ном=5"};
  // posix_spawn takes arrays of char* that end with a null pointer. The pointers lead into the
  // strings of arguments, which must stay unchanged until the spawn.
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const std::string cache_variable = "XDG_CACHE_HOME=" + cache_.string();
  std::vector<char*> envp;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    // An inherited value is dropped first, because with two entries of one name it is not settled
    // which one the program would see.
    if (std::string_view(*entry).rfind("XDG_CACHE_HOME=", 0) != 0) envp.push_back(*entry);
  }
  envp.push_back(const_cast<char*>(cache_variable.c_str()));
  envp.push_back(nullptr);
  pid_t cli = 0;
  ASSERT_EQ(posix_spawn(&cli, argv[0], nullptr, nullptr, argv.data(), envp.data()), 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Polling often lets the kill fall soon after LibreOffice appears, while the program is still at
  // work. The deadline keeps a failed start from hanging the test.
  while (ProcessesWith(cache_.string()).empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(cli, SIGKILL);
  ::waitpid(cli, nullptr, 0);
  // Only the program was killed, not its LibreOffice. If that had ended too, the rest of the test
  // would prove nothing.
  ASSERT_FALSE(ProcessesWith(cache_.string()).empty()) << "no LibreOffice was left to test with";

  // The next run starts afresh on that profile, finishes, and leaves nothing running.
  const ProgramRun set = Cli({"set", doc.string(), "уч-ном=6"});
  ASSERT_EQ(set.exit_code, 0) << set.err;
  EXPECT_EQ(LegacyProperties(doc).at("уч-ном"), "6");
  EXPECT_TRUE(ProcessesWith(cache_.string()).empty());
  EXPECT_NE(Slurp(doc), before);
}

TEST_F(OfficeCliTest, ADotBecomesANewDocInTheLegacyFormat) {
  const fs::path dotx = scratch_ / "source.dotx";
  fs::copy_file(fs::path(TITLEPAGE_SOURCE_DIR) / "examples" / "diploma-template.dotx", dotx);
  const fs::path dot = scratch_ / "diploma.dot";
  // The extension of the target picks the format, so this writes a legacy template.
  Convert(dotx, dot);
  const fs::path out = scratch_ / "петров.doc";
  const ProgramRun made = Cli({"new", dot.string(), out.string(), "студ=петров пётр", "уч-ном=3"});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  ASSERT_EQ(Slurp(out).substr(0, 4), std::string("\xD0\xCF\x11\xE0", 4));
  const auto stored = LegacyProperties(out);
  EXPECT_EQ(stored.at("студ-ф"), "Петров");
  EXPECT_EQ(stored.at("уч-ном"), "3");
  // The template itself is untouched, and an existing OUT is not replaced without --force.
  const ProgramRun again = Cli({"new", dot.string(), out.string()});
  // The refusal has its own exit code, apart from the 1 that the tests below expect when a
  // document cannot be opened.
  EXPECT_EQ(again.exit_code, 2) << again.err;
}

TEST_F(OfficeCliTest, WithoutLibreOfficeADocGetsOneLineSayingWhatToInstall) {
  const fs::path doc = scratch_ / "a.doc";
  fs::copy_file(fs::path(TITLEPAGE_CORPUS_DIR) / "legacy-doc" / "poi__Bug52311.doc", doc);
  const std::string before = Slurp(doc);
  for (const char* command : {"show", "set"}) {
    SCOPED_TRACE(command);
    const ProgramRun run =
        Cli({command, doc.string()}, {{"TITLEPAGE_OFFICE_PATH", (scratch_ / "none").string()}});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find("libreoffice-writer"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("(ошибка 7031)"), std::string::npos) << run.err;
    // The first line break must be the last character, so there is exactly one line: for "ab\n"
    // both sides are 2. Empty output would pass as well, with npos on both sides, so the checks
    // above are needed.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
  }
  // --office never keeps to the engine, which does not read the legacy format.
  const ProgramRun never = Cli({"--office", "never", "show", doc.string()});
  EXPECT_EQ(never.exit_code, 1);
  EXPECT_NE(never.err.find("(ошибка 7005)"), std::string::npos) << never.err;
  EXPECT_EQ(Slurp(doc), before);
}

// The office backend is a module of its own: a document the engine serves never loads it (nor
// the UNO runtime it links), a .doc does; a program whose module is missing still serves
// packages and says for a .doc why LibreOffice cannot serve it.
TEST_F(OfficeCliTest, TheOfficeModuleLoadsOnlyForADocumentThatGoesToLibreOffice) {
  const fs::path docx = scratch_ / "diploma.docx";
  fs::copy_file(fs::path(TITLEPAGE_SOURCE_DIR) / "examples" / "diploma.docx", docx);
  const fs::path doc = scratch_ / "a.doc";
  fs::copy_file(fs::path(TITLEPAGE_CORPUS_DIR) / "legacy-doc" / "poi__Bug52311.doc", doc);
  const std::map<std::string, std::string> no_office{
      {"TITLEPAGE_OFFICE_PATH", (scratch_ / "none").string()}};
  std::map<std::string, std::string> traced = no_office;
  // With this variable glibc's loader reports on stderr the libraries it loads, so run.err shows
  // whether the module came in.
  traced.emplace("LD_DEBUG", "files");

  struct Case {
    const char* name;
    fs::path document;
    int exit_code;
    bool module_loaded;
  };
  // The .doc fails because LibreOffice is hidden, yet the module must have been loaded by then.
  for (const Case& item : {Case{"docx", docx, 0, false}, Case{"doc", doc, 1, true}}) {
    SCOPED_TRACE(item.name);
    const ProgramRun run = Cli({"show", item.document.string()}, traced);
    EXPECT_EQ(run.exit_code, item.exit_code) << run.err;
    EXPECT_EQ(run.err.find("libtitlepage-office.so") != std::string::npos, item.module_loaded)
        << run.err;
    EXPECT_EQ(run.err.find("libuno_") != std::string::npos, item.module_loaded) << run.err;
  }
  // Run again without the loader's trace, so that the error is looked for in the program's own
  // output.
  const ProgramRun doc_run = Cli({"show", doc.string()}, no_office);
  EXPECT_NE(doc_run.err.find("(ошибка 7031)"), std::string::npos) << doc_run.err;

  // The same program without its module beside it.
  const fs::path alone = scratch_ / "bin" / "titlepage-cli";
  fs::create_directories(alone.parent_path());
  // Only the program is copied, so the new folder holds no module. Cli always starts
  // TITLEPAGE_CLI, which is why RunProgram is called directly below.
  fs::copy_file(TITLEPAGE_CLI, alone);
  const ProgramRun package = RunProgram({alone.string(), "show", docx.string()}, no_office);
  EXPECT_EQ(package.exit_code, 0) << package.err;
  EXPECT_NE(package.out.find("тема: "), std::string::npos) << package.out;
  const ProgramRun legacy = RunProgram({alone.string(), "show", doc.string()}, no_office);
  EXPECT_EQ(legacy.exit_code, 1);
  EXPECT_NE(legacy.err.find("Не удалось загрузить обработчик LibreOffice"), std::string::npos)
      << legacy.err;
  // LibreOffice is hidden in this run too, so 7032 in place of 7031 shows that the missing module
  // is reported first.
  EXPECT_NE(legacy.err.find("(ошибка 7032)"), std::string::npos) << legacy.err;
  EXPECT_EQ(legacy.err.find('\n'), legacy.err.size() - 1) << legacy.err;
}

}  // namespace

namespace {

// `fields` on a .doc lists what LibreOffice shows, the sample's upper-case topic with its
// switch, and leaves the file as it was: no lock beside it, not a byte changed.
TEST_F(OfficeCliTest, FieldsOfADocListsWhatEachFieldShowsAndChangesNothing) {
  const fs::path doc = SampleDoc();
  const std::string before = Slurp(doc);
  const ProgramRun fields = Cli({"fields", doc.string()});
  ASSERT_EQ(fields.exit_code, 0) << fields.err << fields.out;
  EXPECT_EQ(fields.err.find("438"), std::string::npos) << fields.err;
  EXPECT_NE(fields.out.find("DOCPROPERTY тема \\* Upper"), std::string::npos) << fields.out;
  EXPECT_NE(fields.out.find("показано: «РАЗРАБОТКА ИНФОРМАЦИОННОЙ СИСТЕМЫ УЧЁТА ЗАЯВОК»"),
            std::string::npos)
      << fields.out;
  EXPECT_NE(fields.out.find("верхний колонтитул"), std::string::npos) << fields.out;
  EXPECT_NE(fields.out.find("все эти поля актуальны"), std::string::npos) << fields.out;
  EXPECT_EQ(Slurp(doc), before);
  EXPECT_FALSE(fs::exists(doc.parent_path() / (".~lock." + doc.filename().string() + "#")));
  EXPECT_TRUE(ProcessesWith(cache_.string()).empty());
}

// Served by LibreOffice, `set` ends as the engine's does: the fields' conclusion where no
// field shows a key, and «обновлено полей» counting the fields that show the new values.
TEST_F(OfficeCliTest, SetThroughLibreOfficePrintsTheFieldsConclusionLikeTheEngine) {
  const fs::path corpus =
      fs::path(TITLEPAGE_CORPUS_DIR) / "word" / "docxcompose__docproperties.docx";
  struct Row {
    const char* office;
    fs::path copy;
  };
  std::vector<Row> rows = {{"never", scratch_ / "engine.docx"},
                           {"always", scratch_ / "office.docx"}};
  std::vector<std::string> outputs;
  for (Row& row : rows) {
    fs::copy_file(corpus, row.copy);
    fs::permissions(row.copy, fs::perms::owner_write, fs::perm_options::add);
    const ProgramRun set = Cli({"--office", row.office, "set", row.copy.string(), "уч-ном=4"});
    ASSERT_EQ(set.exit_code, 0) << set.err;
    const std::string path = row.copy.string();
    ASSERT_EQ(set.out.rfind(path, 0), 0u) << set.out;
    outputs.push_back(set.out.substr(path.size()));
  }
  // LibreOffice lists its fields in an order of its own: the properties the conclusion names
  // may come in another order, the lines are the same.
  for (const std::string& output : outputs) {
    EXPECT_NE(output.find(", обновлено полей: 5\nНи одно поле документа не показывает ключи "
                          "программы: шаблон использует свои свойства (Text Property, "),
              std::string::npos)
        << output;
  }
  EXPECT_EQ(outputs[1].substr(0, outputs[1].find('\n')),
            outputs[0].substr(0, outputs[0].find('\n')));
}

}  // namespace
