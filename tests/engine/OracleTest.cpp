// An independent reader of what the engine saves: LibreOffice converts the saved documents to
// PDF and pdftotext shows their text. Every field that showed in the original shows the new
// value after the engine set the property, updated the fields and saved — in the body, the
// headers and the footers. LibreOffice shows the results cached in the file, so what it
// shows is what the engine wrote.

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "CorpusIndex.h"
#include "TestPackages.h"
#include "engine/WordPackage.h"
#include "engine/core/UnicodeText.h"
#include "io/FileSystem.h"
#include "text/Utf8.h"
#include "unicodemodule/Unicode.h"

extern char** environ;

namespace engine {
namespace {

using testing::TempFolder;

constexpr auto kConversionTimeLimit = std::chrono::seconds(240);

// Runs a program (no shell) with output to /dev/null; false when it fails or overruns.
bool RunProgram(const std::vector<std::string>& arguments, std::chrono::seconds limit) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);  // the process this test started, by its id
      ::waitpid(pid, &status, 0);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool HaveProgram(const std::string& name) {
  return RunProgram({"sh", "-c", "command -v " + name}, std::chrono::seconds(10));
}

std::string PdfText(const std::filesystem::path& pdf) {
  const auto text = pdf.string() + ".txt";
  if (!RunProgram({"pdftotext", "-enc", "UTF-8", pdf.string(), text}, std::chrono::seconds(60)))
    return {};
  return testing::ReadFile(text);
}

// Case does not count: field switches such as \* Upper change it.
bool Shows(const std::string& text, const std::string& value) {
  return unicodemodule::FoldName(text).find(unicodemodule::FoldName(value)) != std::string::npos;
}

std::string PropertyNameOf(const std::string& instruction) {
  testing::CorpusField field;
  field.instruction = instruction;
  return field.PropertyName();
}

struct Expectation {
  std::string part;  // "" when unknown
  std::string property;
  std::string old_result;  // what the original showed for the field
  std::string new_value;
};

struct Prepared {
  std::string failure;  // why the engine could not prepare the document
  std::vector<Expectation> expectations;
  std::map<std::string, std::string> old_values;  // of the text properties
};

std::size_t CodePoints(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); ++count) text::NextCodePoint(text, pos);
  return count;
}

// Whether the original's text tells that this field was visible: its result must be long
// enough not to turn up by chance, and not part of another property's value (a surname
// inside a full name) that may show elsewhere.
bool Telling(const Expectation& expectation, const Prepared& prepared, const std::string& before) {
  if (CodePoints(expectation.old_result) < 3 || !Shows(before, expectation.old_result))
    return false;
  for (const auto& [name, value] : prepared.old_values) {
    if (name != expectation.property && Shows(value, expectation.old_result)) return false;
  }
  return true;
}

// The documents to check: corpus documents whose fields show text properties, and the
// project's examples when they exist.
std::vector<std::string> OracleFiles() {
  std::vector<std::string> files;
  const auto index = testing::ReadCorpusIndex();
  for (const auto& [file, document] : index) {
    bool shows_text = false;
    for (const auto& field : document.fields) {
      for (const auto& property : document.properties) {
        shows_text |= property.name == field.PropertyName() && property.type == "lpwstr";
      }
    }
    if (shows_text) files.push_back("corpus:" + file);
  }
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(
           std::filesystem::path(TITLEPAGE_SOURCE_DIR) / "examples", error)) {
    if (entry.path().extension() == ".docx") files.push_back("example:" + entry.path().string());
  }
  return files;
}

std::filesystem::path SourceOf(const std::string& file) {
  if (file.rfind("corpus:", 0) == 0) return testing::CorpusFolder() / file.substr(7);
  return file.substr(8);
}

std::string Stem(const std::string& file) {
  std::string stem;
  for (char c : SourceOf(file).stem().string())
    stem += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return (file.rfind("corpus:", 0) == 0 ? "c_" : "e_") + stem;
}

class Oracle : public ::testing::TestWithParam<std::string> {
 public:
  static void SetUpTestSuite() {
    if (!HaveProgram("soffice") || !HaveProgram("pdftotext")) {
      missing_tools_ = true;
      return;
    }
    folder_ = std::make_unique<TempFolder>();
    for (const char* sub : {"original", "saved", "original_pdf", "saved_pdf"}) {
      std::filesystem::create_directory(folder_->path() / sub);
    }
    const auto index = testing::ReadCorpusIndex();
    std::vector<std::string> originals;
    std::vector<std::string> saved;
    for (const std::string& file : OracleFiles()) {
      if (!WillRun(file)) continue;  // ctest runs one test per process
      const std::string name = Stem(file) + ".docx";
      const auto original = folder_->path() / "original" / name;
      const auto copy = folder_->path() / "saved" / name;
      std::filesystem::copy_file(SourceOf(file), original);
      std::filesystem::copy_file(SourceOf(file), copy);
      std::filesystem::permissions(copy, std::filesystem::perms::owner_write,
                                   std::filesystem::perm_options::add);
      const auto indexed = file.rfind("corpus:", 0) == 0 ? index.find(file.substr(7)) : index.end();
      prepared_[file] = Prepare(copy, indexed == index.end() ? nullptr : &indexed->second);
      originals.push_back(original.string());
      saved.push_back(copy.string());
    }
    converted_ = Convert(originals, "original_pdf") && Convert(saved, "saved_pdf");
  }

  static void TearDownTestSuite() { folder_.reset(); }

 protected:
  // Whether the test of file is selected in this run.
  static bool WillRun(const std::string& file) {
    const ::testing::TestSuite* suite = ::testing::UnitTest::GetInstance()->current_test_suite();
    for (int i = 0; suite != nullptr && i < suite->total_test_count(); ++i) {
      const ::testing::TestInfo* test = suite->GetTestInfo(i);
      const std::string name = test->name();
      if (test->should_run() && name.substr(name.rfind('/') + 1) == Stem(file)) return true;
    }
    return false;
  }

  static bool Convert(const std::vector<std::string>& files, const std::string& out) {
    std::vector<std::string> arguments = {
        "soffice",
        "--headless",
        "--norestore",
        "--nologo",
        "-env:UserInstallation=file://" + (folder_->path() / "profile").string(),
        "--convert-to",
        "pdf",
        "--outdir",
        (folder_->path() / out).string()};
    arguments.insert(arguments.end(), files.begin(), files.end());
    return RunProgram(arguments, kConversionTimeLimit);
  }

  // Gives every text property a value of its own, updates every field and saves.
  static Prepared Prepare(const std::filesystem::path& path,
                          const testing::CorpusDocument* indexed) {
    Prepared prepared;
    static PosixFileSystem fs;
    auto document =
        WordPackage::Open(fs, PackageSettings{}, path.string(), path.filename().string());
    if (!document) return Prepared{document.error().description, {}, {}};
    std::map<std::string, std::string> new_values;
    std::map<std::string, std::string> old_values;
    int number = 0;
    for (const std::string& name : (*document)->PropertyNames()) {
      auto value = (*document)->GetProperty(name);
      if (!value || !std::holds_alternative<std::string>(*value)) continue;
      old_values[name] = std::get<std::string>(*value);
      const std::string marker = "Метка" + std::to_string(++number) + "ок";
      if (!(*document)->SetProperty(name, marker)) return Prepared{"set " + name, {}, {}};
      new_values[name] = marker;
    }
    prepared.old_values = old_values;
    auto count = (*document)->FieldCount();
    if (!count) return Prepared{count.error().description, {}, {}};
    for (int index = 0; index < *count; ++index) (void)(*document)->UpdateField(index);
    if (auto saved = (*document)->Save(); !saved)
      return Prepared{saved.error().description, {}, {}};

    if (indexed != nullptr) {
      for (const auto& field : indexed->fields) {
        auto value = new_values.find(field.PropertyName());
        if (value != new_values.end()) {
          prepared.expectations.push_back(
              Expectation{field.part, value->first, field.result, value->second});
        }
      }
      return prepared;
    }
    for (int index = 0; index < *count; ++index) {
      const std::string name = PropertyNameOf(*(*document)->FieldInstruction(index));
      auto value = new_values.find(name);
      if (value != new_values.end()) {
        prepared.expectations.push_back(Expectation{"", name, old_values[name], value->second});
      }
    }
    return prepared;
  }

  static inline bool missing_tools_ = false;
  static inline bool converted_ = false;
  static inline std::unique_ptr<TempFolder> folder_;
  static inline std::map<std::string, Prepared> prepared_;
};

TEST_P(Oracle, LibreOfficeShowsTheNewValues) {
  if (missing_tools_) GTEST_SKIP() << "soffice or pdftotext is not installed";
  const Prepared& prepared = prepared_.at(GetParam());
  ASSERT_TRUE(prepared.failure.empty()) << prepared.failure;
  ASSERT_TRUE(converted_) << "LibreOffice did not convert the documents in time";
  const std::string name = Stem(GetParam());
  const std::string before = PdfText(folder_->path() / "original_pdf" / (name + ".pdf"));
  const std::string after = PdfText(folder_->path() / "saved_pdf" / (name + ".pdf"));
  ASSERT_FALSE(after.empty()) << "no text from the saved document";
  int shown = 0;
  for (const Expectation& expectation : prepared.expectations) {
    // The body always shows; a header or footer shows when its old result did.
    const bool in_body = expectation.part == "word/document.xml";
    if (!in_body && !Telling(expectation, prepared, before)) continue;
    ++shown;
    EXPECT_TRUE(Shows(after, expectation.new_value))
        << expectation.property << ": the original showed «" << expectation.old_result
        << "», the saved one should show «" << expectation.new_value << "»\n"
        << after;
  }
  EXPECT_GT(shown, 0) << "no field of the original was visible: the check would prove nothing";
}

INSTANTIATE_TEST_SUITE_P(Documents, Oracle, ::testing::ValuesIn(OracleFiles()),
                         [](const auto& row) { return Stem(row.param); });

}  // namespace
}  // namespace engine
