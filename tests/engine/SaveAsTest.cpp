// Saving a document under a new name through the Word interface: the same atomic save as
// Save, a file there refused unless replacing was asked for, a file another program holds
// never replaced, and the document is the new file afterwards (its name, its lock, its saves).

#include <ctime>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FaultInjectingFileSystem.h"
#include "TestConstants.h"
#include "TestPackages.h"
#include "engine/EmbeddedProvider.h"
#include "io/LockFile.h"
#include "word/Errors.h"

namespace engine {
namespace {

using testing::PackageBuilder;
using testing::TempFolder;
using testing::TextProperty;

// Gives each test a folder holding one source document and a Word instance over a countable file
// system. A test declares it before the application, because the hand_over callback keeps a
// pointer to it and so it has to be destroyed last.
struct Fixture {
  std::shared_ptr<FaultInjectingFileSystem> fs = std::make_shared<FaultInjectingFileSystem>();
  // Declared before path and copy because their initialisers use it, and members are initialised
  // in declaration order.
  TempFolder folder;
  std::filesystem::path path = folder / "diplom.docx";
  std::filesystem::path copy = folder / "копия.docx";
  // Carries the pid of the test process, the same number the constructor lists as live.
  LockOwner owner{"Иван Петров", "ivan", "stol-3", static_cast<int>(::getpid())};
  std::vector<std::string> handed_over;

  Fixture() {
    // The stored value is «Тема». Tests set other texts, so a search in a saved file tells an edit
    // from the original content.
    PackageBuilder::Document().CustomProperties(TextProperty(2, "тема", "Тема")).WriteTo(path);
    fs->SetLiveProcesses({owner.pid});
  }

  // Builds a new provider for each call; the application outlives that temporary.
  word::ApplicationPtr Instance() {
    EngineOptions options;
    options.file_system = fs;
    options.lock_owner = owner;
    // A constant time, so that nothing derived from the clock differs between runs.
    options.clock = [] { return std::time_t{1700000000}; };
    // Records the paths instead of starting anything, so a test can check that nothing was handed
    // over.
    options.hand_over = [this](const std::string& handed) { handed_over.push_back(handed); };
    return EmbeddedProvider(options).CreateInstance();
  }

  // The custom properties part of the file, read as stored (the document may hold the file's
  // lock, which keeps a second instance of this process out).
  static std::string Properties(const std::filesystem::path& file) {
    // A missing part becomes a fixed English text. Searching it for a Cyrillic value then finds
    // nothing, and no empty optional is dereferenced.
    return testing::ReadEntry(file, "docProps/custom.xml").value_or("no properties part");
  }
};

// Only the last component of the lock's path, because it is compared with the bare names
// FileNames() returns.
std::string LockName(const std::filesystem::path& file) {
  return std::filesystem::path(LockFilePath(file.string())).filename().string();
}

TEST(SaveAs, AnOpenedDocumentBecomesTheNewFileAndTakesItsLockAlong) {
  Fixture fixture;
  // Taken before the open, so the comparisons below cover the open, the SaveAs and the later Save
  // together.
  const std::string original = testing::ReadFile(fixture.path);
  word::ApplicationPtr word = fixture.Instance();
  auto document = word->DocumentsOpen(fixture.path.string());
  ASSERT_TRUE(document) << document.error().description;
  ASSERT_TRUE((*document)->SetCustomProperty("тема", std::string("Копия")));

  const word::Status saved = (*document)->SaveAs(fixture.copy.string(), word::Replace::kNo);
  ASSERT_TRUE(saved) << saved.error().description;
  EXPECT_EQ((*document)->Name(), "копия.docx");
  EXPECT_EQ((*document)->FullName(), fixture.copy.string());
  // Compared inside EXPECT_TRUE: EXPECT_EQ would print both binary archives when they differ.
  EXPECT_TRUE(testing::ReadFile(fixture.path) == original) << "the file it came from stays";
  EXPECT_NE(Fixture::Properties(fixture.copy).find("Копия"), std::string::npos);
  EXPECT_EQ(fixture.folder.FileNames(),
            (std::vector<std::string>{LockName(fixture.copy), "diplom.docx", "копия.docx"}))
      << "the lock moved from the old file to the new one";

  ASSERT_TRUE((*document)->SetCustomProperty("тема", std::string("Вторая")));
  // Save takes no path, so the file it writes shows which one the document now regards as its own.
  ASSERT_TRUE((*document)->Save());
  EXPECT_NE(Fixture::Properties(fixture.copy).find("Вторая"), std::string::npos)
      << "a later Save goes to the new file";
  EXPECT_TRUE(testing::ReadFile(fixture.path) == original);
  struct stat st {};
  ASSERT_EQ(::stat(fixture.copy.c_str(), &st), 0);
  // The mask drops the file type bits of st_mode. A new file left at a private mode such as 0600
  // would fail here.
  EXPECT_EQ(st.st_mode & 07777, 0644u);

  // Quit releases the lock as well, which leaves just the two documents in the folder.
  ASSERT_TRUE(word->Quit());
  EXPECT_EQ(fixture.folder.FileNames(), (std::vector<std::string>{"diplom.docx", "копия.docx"}));
}

TEST(SaveAs, ADocumentFromATemplateIsSavedThereAndNotHandedOver) {
  Fixture fixture;
  const std::filesystem::path template_path = fixture.folder / "шаблон.dotx";
  PackageBuilder::Document()
      .MainContentType(test_constants::kTemplateMain)
      .CustomProperties(TextProperty(2, "тема", "Из шаблона"))
      .WriteTo(template_path);
  const std::string template_bytes = testing::ReadFile(template_path);
  word::ApplicationPtr word = fixture.Instance();
  auto document = word->DocumentsAdd(template_path.string());
  ASSERT_TRUE(document) << document.error().description;

  ASSERT_TRUE((*document)->SaveAs(fixture.copy.string(), word::Replace::kNo));
  // Comes after SaveAs on purpose: by the time the application becomes visible the document has a
  // file, so the callback must stay silent.
  ASSERT_TRUE(word->SetVisible(word::Visibility::kVisible));
  EXPECT_TRUE(fixture.handed_over.empty()) << "a document with a file is no new one to hand over";
  EXPECT_NE(Fixture::Properties(fixture.copy).find("Из шаблона"), std::string::npos);
  EXPECT_TRUE(testing::ReadFile(template_path) == template_bytes);
  // The new name must lead to the same object. A failed lookup becomes nullptr and fails the
  // comparison instead of throwing.
  EXPECT_EQ(word->Documents("копия.docx").value_or(nullptr), *document);
  (void)word->Quit();
}

TEST(SaveAs, ReplaceWritesOverAnExistingFileWhole) {
  Fixture fixture;
  // Plain text, not a package: the properties can be read below only if the new file replaced all
  // of it.
  testing::WriteFile(fixture.copy, "an older file of the same name");
  word::ApplicationPtr word = fixture.Instance();
  auto document = word->DocumentsOpen(fixture.path.string());
  ASSERT_TRUE(document);
  ASSERT_TRUE((*document)->SetCustomProperty("тема", std::string("Новая")));
  const word::Status saved = (*document)->SaveAs(fixture.copy.string(), word::Replace::kYes);
  ASSERT_TRUE(saved) << saved.error().description;
  (void)word->Quit();
  EXPECT_NE(Fixture::Properties(fixture.copy).find("Новая"), std::string::npos);
  // The edit was made before SaveAs and Quit came after it, yet neither may write it into the
  // source.
  EXPECT_EQ(Fixture::Properties(fixture.path).find("Новая"), std::string::npos)
      << "the file it came from stays";
}

TEST(SaveAs, OntoItsOwnFileSavesInPlaceAndKeepsItsLock) {
  Fixture fixture;
  word::ApplicationPtr word = fixture.Instance();
  auto document = word->DocumentsOpen(fixture.path.string());
  ASSERT_TRUE(document);
  ASSERT_TRUE((*document)->SetCustomProperty("тема", std::string("На месте")));

  // The document's own file counts as an existing one too, so without kYes even this target is
  // refused.
  const word::Status refused = (*document)->SaveAs(fixture.path.string(), word::Replace::kNo);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().number, word::Number(word::ErrorCode::kFileExists));

  const word::Status saved = (*document)->SaveAs(fixture.path.string(), word::Replace::kYes);
  ASSERT_TRUE(saved) << saved.error().description;
  // Source and target are the same file here, so a lock taken on the new name and then dropped
  // from the old one would be lost.
  EXPECT_EQ(fixture.folder.FileNames(),
            (std::vector<std::string>{LockName(fixture.path), "diplom.docx"}));
  (void)word->Quit();
  EXPECT_NE(Fixture::Properties(fixture.path).find("На месте"), std::string::npos);
}

// A SaveAs that must not happen: the error it gives, and nothing on disk changed; the
// document stays what it was and saves elsewhere afterwards.
// What stands at the target before the SaveAs.
enum class Occupant { kNothing, kFile, kFolder };
constexpr std::string_view kTheirFile = "someone's file";

// One row of the table below. The rule is also used as the test's name, so it holds only letters,
// digits and underscores.
struct RefusedCase {
  const char* rule;
  const char* target;     // in the fixture's folder
  Occupant occupant;      // a file holds kTheirFile
  const char* lock_file;  // a lock file beside the target, or nullptr
  const char* lock_contents;
  word::Replace replace;
  word::ErrorCode expected;
  friend void PrintTo(const RefusedCase& row, std::ostream* out) { *out << row.rule; }
};

class SaveAsRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(SaveAsRefused, ChangesNothing) {
  const RefusedCase& row = GetParam();
  Fixture fixture;
  const std::filesystem::path target = fixture.folder / row.target;
  // The target and any foreign lock are put in place before the document opens, so they are part
  // of the listing taken later.
  if (row.occupant == Occupant::kFile) testing::WriteFile(target, kTheirFile);
  if (row.occupant == Occupant::kFolder) std::filesystem::create_directory(target);
  if (row.lock_file != nullptr)
    testing::WriteFile(fixture.folder / row.lock_file, row.lock_contents);
  word::ApplicationPtr word = fixture.Instance();
  auto document = word->DocumentsOpen(fixture.path.string());
  ASSERT_TRUE(document);
  ASSERT_TRUE((*document)->SetCustomProperty("тема", std::string("Новая")));
  // Listed after the open, so it includes the document's own lock: the refused call may neither
  // add a file nor release that lock.
  const std::vector<std::string> before = fixture.folder.FileNames();

  const word::Status refused = (*document)->SaveAs(target.string(), row.replace);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().number, word::Number(row.expected)) << refused.error().description;
  EXPECT_EQ(fixture.folder.FileNames(), before) << "no temporary file, no lock stays";
  if (row.occupant == Occupant::kFile) {
    EXPECT_EQ(testing::ReadFile(target), kTheirFile);
  }
  EXPECT_EQ((*document)->FullName(), fixture.path.string());

  // The refused edit is still in memory and must reach another file. No row puts anything at this
  // name, so kNo is enough.
  ASSERT_TRUE((*document)->SaveAs(fixture.copy.string(), word::Replace::kNo));
  (void)word->Quit();
  EXPECT_NE(Fixture::Properties(fixture.copy).find("Новая"), std::string::npos);
}

// The lock rows ask for kYes, which shows that a foreign lock outweighs the wish to replace. The
// folder row asks for it too and still gets kFileExists, while a missing parent folder gives
// kFileNotFound.
INSTANTIATE_TEST_SUITE_P(
    Rows, SaveAsRefused,
    ::testing::Values(
        RefusedCase{"a_file_there_without_replace", "занято.docx", Occupant::kFile, nullptr,
                    nullptr, word::Replace::kNo, word::ErrorCode::kFileExists},
        RefusedCase{"a_file_libreoffice_holds", "занято.docx", Occupant::kFile,
                    ".~lock.занято.docx#", "Мария,maria,pc,21.12.2025 14:05,file:///m;",
                    word::Replace::kYes, word::ErrorCode::kLockedByAnotherProgram},
        RefusedCase{"a_file_word_holds", "занято.docx", Occupant::kFile, "~$занято.docx",
                    "\x04????", word::Replace::kYes, word::ErrorCode::kLockedByAnotherProgram},
        RefusedCase{"a_folder_that_is_not_there", "нет/x.docx", Occupant::kNothing, nullptr,
                    nullptr, word::Replace::kNo, word::ErrorCode::kFileNotFound},
        RefusedCase{"a_folder_of_that_name_even_with_replace", "папка", Occupant::kFolder, nullptr,
                    nullptr, word::Replace::kYes, word::ErrorCode::kFileExists}),
    [](const auto& row) { return std::string(row.param.rule); });

TEST(SaveAs, AClosedDocumentSaysSo) {
  Fixture fixture;
  word::ApplicationPtr word = fixture.Instance();
  auto document = word->DocumentsOpen(fixture.path.string());
  ASSERT_TRUE(document);
  ASSERT_TRUE((*document)->Close());
  // With kYes and a free target, the closed document is the only reason left to refuse.
  const word::Status refused = (*document)->SaveAs(fixture.copy.string(), word::Replace::kYes);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().number, word::Number(word::ErrorCode::kDocumentClosed));
  EXPECT_FALSE(std::filesystem::exists(fixture.copy));
}

}  // namespace
}  // namespace engine
