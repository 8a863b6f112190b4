// The Word interface served by the engine: instances, documents by name, lock files, Quit,
// spelling forwarded to the speller.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FaultInjectingFileSystem.h"
#include "TestPackages.h"
#include "engine/EmbeddedProvider.h"
#include "io/LockFile.h"
#include "word/Errors.h"

namespace engine {
namespace {

using testing::PackageBuilder;
using testing::TempFolder;
using testing::TextProperty;

// A pid that the fixture never passes to SetLiveProcesses, so a lock record carrying it together
// with this host and login reads as left by a titlepage that has ended.
constexpr int kDeadPid = 999999;

// Answers from fixed data and logs each call as text, so a test can compare the whole sequence of
// forwarded words and flags with one vector.
class RecordingSpeller final : public speller::Speller {
 public:
  // The flag goes into the log as a suffix, "верно/yes" or "ошибко/no", which makes a lost or
  // swapped IgnoreUppercase visible. Only "верно" counts as spelled correctly.
  bool Check(std::string_view word, speller::IgnoreUppercase ignore) override {
    calls.push_back(std::string(word) +
                    (ignore == speller::IgnoreUppercase::kYes ? "/yes" : "/no"));
    return word == "верно";
  }
  // The flag is not logged here, so an entry is just "suggest " and the word.
  std::vector<std::string> Suggest(std::string_view word, speller::IgnoreUppercase) override {
    calls.push_back("suggest " + std::string(word));
    return {"вариант", "ещё"};
  }
  std::vector<std::string> calls;
};

// One temporary folder holding one valid document, and a file system object whose faults, counters
// and list of live processes the test controls. The members initialize in the order they are
// declared: path is built from folder, so folder has to stay above it.
struct Fixture {
  std::shared_ptr<FaultInjectingFileSystem> fs = std::make_shared<FaultInjectingFileSystem>();
  TempFolder folder;
  std::filesystem::path path = folder / "diplom.docx";
  // The pid is the real one of the test process, while the login and host are fixed. Lock records
  // in the tests below count as local or foreign by matching "ivan" and "stol-3".
  LockOwner owner{"Иван Петров", "ivan", "stol-3", static_cast<int>(::getpid())};

  Fixture() {
    PackageBuilder::Document().CustomProperties(TextProperty(2, "тема", "Тема")).WriteTo(path);
    // Only the owner's pid is listed as alive, which separates a lock held by this process from
    // one naming kDeadPid.
    fs->SetLiveProcesses({owner.pid});
  }

  // Each call returns fresh options that share the one fs, so faults and byte counts set on the
  // fixture apply to all instances made from it. The clock stands still, so a lock's age depends
  // only on the file time a test gives it.
  EngineOptions Options() const {
    EngineOptions options;
    options.file_system = fs;
    options.lock_owner = owner;
    options.clock = [] { return std::time_t{1700000000}; };
    return options;
  }

  // Each call makes another instance, and the provider is a temporary that is destroyed before the
  // caller uses the result.
  word::ApplicationPtr Instance() { return EmbeddedProvider(Options()).CreateInstance(); }
  // The whole file name, extension included, stands between ".~lock." and "#". The tests look for
  // the lock at this spelled-out path and do not ask LockFilePath for it.
  std::filesystem::path LockPath() const { return folder / ".~lock.diplom.docx#"; }
};

TEST(Provider, EveryInstanceIsNewAndNoneIsRunning) {
  EmbeddedProvider provider;
  word::ApplicationPtr first = provider.CreateInstance();
  word::ApplicationPtr second = provider.CreateInstance();
  ASSERT_NE(first, nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(provider.RunningInstance(), nullptr);
}

// A spelling instance is refused with nullptr both when the factory returns an empty pointer and
// when the options are left at their defaults. With a speller, the calls reach it in order and
// with their flags.
TEST(Provider, SpellingInstanceNeedsASpeller) {
  EngineOptions without;
  without.speller_factory = [] { return std::shared_ptr<speller::Speller>(); };
  EXPECT_EQ(EmbeddedProvider(without).CreateInstance(word::InstancePurpose::kSpelling), nullptr);
  EXPECT_EQ(EmbeddedProvider().CreateInstance(word::InstancePurpose::kSpelling), nullptr);

  auto speller = std::make_shared<RecordingSpeller>();
  EngineOptions with;
  with.speller_factory = [speller] { return speller; };
  word::ApplicationPtr instance =
      EmbeddedProvider(with).CreateInstance(word::InstancePurpose::kSpelling);
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(instance->CheckSpelling("верно", word::IgnoreUppercase::kYes), true);
  EXPECT_EQ(instance->CheckSpelling("ошибко", word::IgnoreUppercase::kNo), false);
  EXPECT_EQ(*instance->GetSpellingSuggestions("ошибко", word::IgnoreUppercase::kYes),
            (std::vector<std::string>{"вариант", "ещё"}));
  // Checks order and flag together: kYes and kNo of the word interface must arrive as the
  // speller's own kYes and kNo.
  EXPECT_EQ(speller->calls, (std::vector<std::string>{"верно/yes", "ошибко/no", "suggest ошибко"}));
  // The blank document a spell check makes.
  EXPECT_TRUE(instance->DocumentsAdd());
}

// Unlike a spelling instance, a documents instance is created without a speller; the lack shows
// only when a word is checked, as an error value.
TEST(Provider, DocumentsInstanceWithoutSpellerSaysSo) {
  word::ApplicationPtr instance = EmbeddedProvider().CreateInstance();
  auto checked = instance->CheckSpelling("слово", word::IgnoreUppercase::kYes);
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().number, word::Number(word::ErrorCode::kSpellingUnavailable));
}

TEST(Application, OpenedDocumentIsFoundByNameAndPath) {
  Fixture fixture;
  word::ApplicationPtr word = fixture.Instance();
  auto document = word->DocumentsOpen(fixture.path.string());
  ASSERT_TRUE(document) << document.error().description;
  EXPECT_EQ((*document)->Name(), "diplom.docx");
  EXPECT_EQ((*document)->FullName(), fixture.path.string());
  // The same handle must come back for the short name and for the full path, so these compare the
  // pointers and not the contents.
  EXPECT_EQ(*word->Documents("diplom.docx"), *document);
  EXPECT_EQ(*word->Documents(fixture.path.string()), *document);
  auto missing = word->Documents("other.docx");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().number, word::Number(word::ErrorCode::kNoSuchDocument));
  EXPECT_EQ(*word->DocumentsOpen(fixture.path.string()), *document) << "opened once";
  // The property was stored as "тема"; finding it as "ТЕМА" shows that names match without regard
  // to case, Cyrillic letters included.
  EXPECT_EQ(std::get<std::string>(*(*document)->GetCustomProperty("ТЕМА")), "Тема");
}

// Follows the lock through one open and close: it is on disk with the owner's name, login, host
// and pid while the document is open, and gone once Close returns. After that the handle answers
// with kDocumentClosed and the instance no longer finds the document by name.
TEST(Application, LockFileLivesAsLongAsTheDocument) {
  Fixture fixture;
  word::ApplicationPtr word = fixture.Instance();
  auto document = word->DocumentsOpen(fixture.path.string());
  ASSERT_TRUE(document);
  ASSERT_TRUE(std::filesystem::exists(fixture.LockPath()));
  std::optional<LockRecord> record = ParseLockRecord(testing::ReadFile(fixture.LockPath()));
  ASSERT_TRUE(record);
  EXPECT_EQ(record->name, "Иван Петров");
  EXPECT_EQ(record->login, "ivan");
  EXPECT_EQ(record->host, "stol-3");
  EXPECT_EQ(record->our_pid, fixture.owner.pid);
  ASSERT_TRUE((*document)->Close());
  EXPECT_FALSE(std::filesystem::exists(fixture.LockPath()));
  auto again = (*document)->Close();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().number, word::Number(word::ErrorCode::kDocumentClosed));
  EXPECT_FALSE(word->Documents("diplom.docx")) << "a closed document is not open";
}

TEST(Application, QuitClosesEverythingAndReleasesLocks) {
  Fixture fixture;
  word::ApplicationPtr word = fixture.Instance();
  auto document = word->DocumentsOpen(fixture.path.string());
  ASSERT_TRUE(document);
  // Leaves an unsaved change behind, so that the reopened file can show whether Quit wrote it or
  // dropped it.
  ASSERT_TRUE((*document)->SetCustomProperty("тема", std::string("не сохранено")));
  ASSERT_TRUE(word->Quit());
  EXPECT_FALSE(std::filesystem::exists(fixture.LockPath()));
  EXPECT_EQ((*document)->GetCustomProperty("тема").error().number,
            word::Number(word::ErrorCode::kDocumentClosed));
  EXPECT_EQ(word->DocumentsOpen(fixture.path.string()).error().number,
            word::Number(word::ErrorCode::kInstanceQuit));
  // Quit is not repeatable: the second call is an error, just as opening a document after the
  // first one is.
  EXPECT_EQ(word->Quit().error().number, word::Number(word::ErrorCode::kInstanceQuit));
  // Closed without saving.
  auto reopened = fixture.Instance()->DocumentsOpen(fixture.path.string());
  EXPECT_EQ(std::get<std::string>(*(*reopened)->GetCustomProperty("тема")), "Тема");
}

TEST(Application, DroppingTheLastHandleReleasesTheLock) {
  Fixture fixture;
  {
    word::ApplicationPtr word = fixture.Instance();
    // The returned document handle is a temporary that ends with this statement. From here on the
    // instance alone keeps the document open, and the end of the block has to release the lock
    // without Close or Quit.
    ASSERT_TRUE(word->DocumentsOpen(fixture.path.string()));
    ASSERT_TRUE(std::filesystem::exists(fixture.LockPath()));
  }
  EXPECT_FALSE(std::filesystem::exists(fixture.LockPath()));
}

TEST(Application, DocumentHandleOutlivesItsInstance) {
  Fixture fixture;
  // Both the provider and the instance are temporaries that end with this statement, so the
  // document has to keep what it needs for Save, Close and removing its lock.
  word::DocumentPtr document = *fixture.Instance()->DocumentsOpen(fixture.path.string());
  // The provider and the instance are gone; the handle still works.
  ASSERT_TRUE(document->SetCustomProperty("тема", std::string("позже")));
  ASSERT_TRUE(document->Save());
  ASSERT_TRUE(document->Close());
  EXPECT_FALSE(std::filesystem::exists(fixture.LockPath()));
}

// Measures laziness by bytes read through the fixture's file system: opening and reading a
// property stay under 256 KiB, FieldCount then pulls in the body, and the total stays under 16
// MiB, the size of two of the four pictures.
TEST(Application, OpeningReadsNeitherTheBodyNorThePictures) {
  Fixture fixture;
  // 40 MB of body text and pictures; the properties are a few hundred bytes.
  std::string body;
  for (int i = 0; i < 200000; ++i)
    body += "<w:p><w:r><w:t>Текст " + std::to_string(i) + "</w:t></w:r></w:p>";
  PackageBuilder builder = PackageBuilder::Document(body);
  for (int i = 0; i < 4; ++i) {
    // Each picture is 8 MiB of one repeated letter and is stored uncompressed. Compressed, it
    // would shrink to almost nothing, and the byte limits below would no longer tell whether
    // pictures were read.
    std::string picture(8u << 20, static_cast<char>('a' + i));
    builder.Part("word/media/image" + std::to_string(i) + ".png", std::move(picture),
                 testing::Compression::kStore);
  }
  builder.CustomProperties(TextProperty(2, "тема", "Тема"));
  builder.WriteTo(fixture.path);
  // Guards the setup: four stored pictures of 8 MiB take 32 MiB, and the rest of the package comes
  // on top.
  ASSERT_GT(std::filesystem::file_size(fixture.path), 32u << 20);
  // Counting starts here, so that only what the opening and the later calls read is measured.
  fixture.fs->ResetCounts();
  word::ApplicationPtr word = fixture.Instance();
  auto document = word->DocumentsOpen(fixture.path.string());
  ASSERT_TRUE(document) << document.error().description;
  EXPECT_EQ(std::get<std::string>(*(*document)->GetCustomProperty("тема")), "Тема");
  EXPECT_LT(fixture.fs->BytesRead(), 256u << 10)
      << "open read more than the directory and two small parts";
  // Fields need the body: now, and only now, it is read, all of it: the file but for the
  // stored pictures and a few small parts.
  const std::uint64_t opened = fixture.fs->BytesRead();
  // The file size less the 32 MiB of pictures and 64 KiB allowed for the small parts leaves a
  // lower bound for the compressed body. The bytes read since opened was taken must reach it.
  const std::uint64_t body_at_least =
      std::filesystem::file_size(fixture.path) - (32u << 20) - (64u << 10);
  ASSERT_TRUE((*document)->FieldCount());
  EXPECT_GE(fixture.fs->BytesRead() - opened, body_at_least);
  EXPECT_LT(fixture.fs->BytesRead(), 16u << 20) << "the pictures are never read";
}

// Every step of opening (and of the lock file) failed with every errno that matters: the
// open fails with an error or succeeds (a retried interruption, a lock the folder refused),
// and a failed open leaves no lock file and the document untouched.
struct OpenFault {
  FsStep step;
  // An errno value, handed to FailCall as the result of the failed call.
  int error;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// OpenFault. It prints the step's name, a slash and the errno number.
void PrintTo(const OpenFault& row, std::ostream* out) {
  *out << FsStepName(row.step) << "/" << row.error;
}

class OpenFaults : public ::testing::TestWithParam<OpenFault> {};

// A probe run without faults counts how often opening and closing make the step's call. Then each
// of those calls is failed once in a fixture of its own: with three calls there are three rounds,
// failing the first, the second and the third.
TEST_P(OpenFaults, LeaveNothingBehind) {
  Fixture probe;
  probe.fs->ResetCounts();
  {
    word::ApplicationPtr word = probe.Instance();
    auto document = word->DocumentsOpen(probe.path.string());
    ASSERT_TRUE(document);
    // Closing belongs to the probe, so the calls that take the lock away are counted and get
    // failed too.
    ASSERT_TRUE((*document)->Close());
  }
  const int calls = probe.fs->Calls(GetParam().step);
  if (calls == 0) GTEST_SKIP() << "opening makes no such call";
  for (int nth = 1; nth <= calls; ++nth) {
    SCOPED_TRACE("call " + std::to_string(nth) + " of " + std::to_string(calls));
    Fixture fixture;
    const std::string before = testing::ReadFile(fixture.path);
    // The nth call is counted from here, as in the probe, so nth means the same call in both runs.
    fixture.fs->ResetCounts();
    fixture.fs->FailCall(GetParam().step, nth, GetParam().error);
    {
      word::ApplicationPtr word = fixture.Instance();
      auto document = word->DocumentsOpen(fixture.path.string());
      if (document) {
        // An open that succeeds in spite of the fault must give a working document. The result of
        // the Close after it is ignored, because the injected fault may strike there.
        EXPECT_TRUE((*document)->GetCustomProperty("тема"));
        (void)(*document)->Close();
      } else {
        EXPECT_FALSE(document.error().description.empty());
        EXPECT_NE(GetParam().error, EINTR) << "an interruption is retried";
      }
    }
    // The handles went out of scope with the block above, so any lock they could release is gone
    // by now, and the checks look at what is really left in the folder.
    fixture.fs->ClearFaults();
    EXPECT_TRUE(testing::ReadFile(fixture.path) == before);
    const std::vector<std::string> left = fixture.folder.FileNames();
    const bool lock_left = std::find(left.begin(), left.end(), ".~lock.diplom.docx#") != left.end();
    // Only a failed removal can leave our (then stale) lock behind.
    EXPECT_TRUE(!lock_left || GetParam().step == FsStep::kLockRemove ||
                GetParam().step == FsStep::kLockRead)
        << "lock file left";
    // The folder may hold the document and at most the lock counted above; a leftover temporary
    // file would raise the number.
    EXPECT_EQ(left.size(), lock_left ? 2u : 1u);
  }
}

// Crosses eight steps with five errors into 40 rows. A step that opening never performs is skipped
// by the test itself, so this list needs no knowledge of the implementation.
std::vector<OpenFault> AllOpenFaults() {
  std::vector<OpenFault> faults;
  for (FsStep step :
       {FsStep::kRealPath, FsStep::kOpen, FsStep::kStat, FsStep::kRead, FsStep::kClose,
        FsStep::kLockCreate, FsStep::kLockRead, FsStep::kLockRemove}) {
    for (int error : {ENOSPC, EIO, EACCES, EXDEV, EINTR}) faults.push_back(OpenFault{step, error});
  }
  return faults;
}

INSTANTIATE_TEST_SUITE_P(Steps, OpenFaults, ::testing::ValuesIn(AllOpenFaults()),
                         [](const auto& row) {
                           std::string name(FsStepName(row.param.step));
                           // GoogleTest accepts only letters, digits and underscores in parameter
                           // names, so the hyphens in step names are replaced. The errno number
                           // appended after them keeps the rows of one step apart.
                           for (char& c : name) {
                             if (c == '-') c = '_';
                           }
                           return name + "_" + std::to_string(row.param.error);
                         });

// The file exists but is no package. The error has to say so, and the folder must end up with the
// document alone.
TEST(Application, FailedOpenLeavesNoLock) {
  Fixture fixture;
  testing::WriteFile(fixture.path, "not a document");
  auto document = fixture.Instance()->DocumentsOpen(fixture.path.string());
  ASSERT_FALSE(document);
  EXPECT_EQ(document.error().number, word::Number(word::ErrorCode::kNotWordDocument));
  EXPECT_EQ(fixture.folder.FileNames(), std::vector<std::string>{"diplom.docx"});
}

struct ForeignLock {
  const char* name;
  const char* file;
  std::string contents;
  // Text the refusal must contain to identify the holder.
  const char* who;
  const char* since;  // "" for the file's modification time
};
void PrintTo(const ForeignLock& row, std::ostream* out) { *out << row.name; }

class LockedByAnother : public ::testing::TestWithParam<ForeignLock> {};

// The options set no open_over_lock, so there is nobody to ask, and every row ends in a refusal,
// even for a lock that names nobody.
TEST_P(LockedByAnother, RefusesWithWhoAndSince) {
  Fixture fixture;
  const auto lock = fixture.folder / GetParam().file;
  testing::WriteFile(lock, GetParam().contents);
  const std::string before = testing::ReadFile(fixture.path);
  auto document = fixture.Instance()->DocumentsOpen(fixture.path.string());
  ASSERT_FALSE(document);
  EXPECT_EQ(document.error().number, word::Number(word::ErrorCode::kLockedByAnotherProgram));
  const std::string& description = document.error().description;
  EXPECT_NE(description.find(GetParam().who), std::string::npos) << description;
  // A record with its own date must have that date quoted as written. Otherwise the file's
  // modification time is shown, which varies from run to run, so only the ", с " before it is
  // checked.
  if (GetParam().since[0] != '\0') {
    EXPECT_NE(description.find(GetParam().since), std::string::npos) << description;
  } else {
    EXPECT_NE(description.find(", с "), std::string::npos) << description;
  }
  EXPECT_EQ(testing::ReadFile(lock), GetParam().contents) << "their lock stays";
  EXPECT_TRUE(testing::ReadFile(fixture.path) == before);
}

// Builds a 162-byte owner file: the name's length at byte 0 and again at 54, one '?' per character
// from byte 1, and the name as little-endian UTF-16 from byte 56. "Анна К." has 7 units, so both
// lengths are 7 and the name fills bytes 56 to 69. There is no bounds check: 53 units are the most
// that fit, as 56 + 2 × 53 = 162.
std::string WordOwnerFile(std::u16string_view user) {
  std::string bytes(162, '\0');
  bytes[0] = static_cast<char>(user.size());
  for (std::size_t i = 0; i < user.size(); ++i) bytes[1 + i] = '?';
  bytes[54] = static_cast<char>(user.size());
  for (std::size_t i = 0; i < user.size(); ++i) {
    bytes[56 + 2 * i] = static_cast<char>(user[i] & 0xFF);
    bytes[56 + 2 * i + 1] = static_cast<char>(user[i] >> 8);
  }
  return bytes;
}

// Commas separate the fields of a lock line, so the "Петров\, Пётр" row shows a comma inside a
// name being unescaped. The "stol-4" row carries kDeadPid and is still refused: a pid says
// something only about processes on the host that wrote it.
INSTANTIATE_TEST_SUITE_P(
    Locks, LockedByAnother,
    ::testing::Values(ForeignLock{"libreoffice", ".~lock.diplom.docx#",
                                  "Мария Сидорова,maria,kafedra-pc,21.12.2025 14:05,"
                                  "file:///home/maria/.config/libreoffice/4;",
                                  "Мария Сидорова (maria@kafedra-pc)", "21.12.2025 14:05"},
                      ForeignLock{"libreoffice_with_escapes", ".~lock.diplom.docx#",
                                  "Петров\\, Пётр,petr,pc,01.02.2026 09:00,file:///p;",
                                  "Петров, Пётр", "01.02.2026 09:00"},
                      ForeignLock{"ours_but_alive_elsewhere", ".~lock.diplom.docx#",
                                  "Иван Петров,ivan,stol-4,01.02.2026 09:00,titlepage:" +
                                      std::to_string(kDeadPid) + ";",
                                  "ivan@stol-4", "01.02.2026 09:00"},
                      ForeignLock{"garbage", ".~lock.diplom.docx#", "???",
                                  "неизвестный пользователь", ""},
                      ForeignLock{"empty_while_its_line_is_written", ".~lock.diplom.docx#", "",
                                  "неизвестный пользователь", ""},
                      ForeignLock{"word_owner_file", "~$diplom.docx", WordOwnerFile(u"Анна К."),
                                  "Microsoft Word, Анна К.", ""}),
    [](const auto& row) { return std::string(row.param.name); });

// A lock that may no longer hold never locks a document for good: the refusal names the
// program, the user, the host, the time and the lock file, and the caller's question opens the
// document anyway; a program of this computer that still runs is never opened over.
struct OverrideCase {
  const char* name;
  const char* file;
  std::string contents;
  std::vector<std::string> office_users;  // logins whose LibreOffice runs here
  // The kind the engine must assign. With kLive the user is not asked and the open fails; with the
  // other kinds the answer decides.
  word::LockKind kind;
  std::vector<std::string> named;  // pieces of the refusal
  // What the running LibreOffice says when asked whether it has the document open; nullopt:
  // nobody to ask.
  std::optional<bool> office_holds = std::nullopt;
};
void PrintTo(const OverrideCase& row, std::ostream* out) { *out << row.name; }

class LockOverride : public ::testing::TestWithParam<OverrideCase> {};

// Runs each row twice, with the user declining and then agreeing, in a new fixture each time
// because agreeing replaces the lock. A declined or live lock must stay byte for byte as it was,
// and the refusal must name its holder and its path.
TEST_P(LockOverride, IsNamedAndOpenedOverOnlyWhenItMayNoLongerHold) {
  const OverrideCase& row = GetParam();
  for (const bool answer : {false, true}) {
    SCOPED_TRACE(answer ? "the user opens anyway" : "the user declines");
    Fixture fixture;
    fixture.fs->SetOfficeUsers(row.office_users);
    const auto lock = fixture.folder / row.file;
    testing::WriteFile(lock, row.contents);
    std::vector<word::LockKind> asked;
    EngineOptions options = fixture.Options();
    // Records the kind on each call, so the test sees both whether the question was put and that
    // it was put once. The captures are by reference, which holds because the open happens inside
    // this loop round.
    options.open_over_lock = [&](const LockConflict& conflict) {
      asked.push_back(conflict.kind);
      return answer;
    };
    options.lock_override_hint = "Открыть всё равно: --ignore-lock.";
    // The callback is installed only for rows that give an answer; without it the engine has
    // nobody to ask about open documents.
    if (row.office_holds) {
      options.office_holds_document = [&](const std::string&, const LockRecord&) {
        return *row.office_holds;
      };
    }
    auto document =
        EmbeddedProvider(options).CreateInstance()->DocumentsOpen(fixture.path.string());
    const bool may = row.kind != word::LockKind::kLive;
    // Exactly one question, with the expected kind, for a lock that may be overridden, and none at
    // all for a live one.
    EXPECT_EQ(asked, may ? std::vector<word::LockKind>{row.kind} : std::vector<word::LockKind>{});
    if (answer && may) {
      ASSERT_TRUE(document) << document.error().description;
      if (row.kind == word::LockKind::kWordOwner) {
        EXPECT_EQ(testing::ReadFile(lock), row.contents) << "Word's owner file is Word's";
      } else {
        // The provider and the instance were temporaries, yet document still holds the file open,
        // so the lock on disk must now be ours.
        EXPECT_EQ(ParseLockRecord(testing::ReadFile(lock))->our_pid, fixture.owner.pid);
      }
      continue;
    }
    ASSERT_FALSE(document);
    EXPECT_EQ(document.error().number, word::Number(word::ErrorCode::kLockedByAnotherProgram));
    const std::string& text = document.error().description;
    for (const std::string& piece : row.named)
      EXPECT_NE(text.find(piece), std::string::npos) << text;
    EXPECT_NE(text.find(lock.string()), std::string::npos) << text;
    // The hint on how to open anyway appears exactly when that is possible; for a live lock it
    // would promise something that does not work.
    EXPECT_EQ(text.find("--ignore-lock") != std::string::npos, may) << text;
    EXPECT_EQ(testing::ReadFile(lock), row.contents) << "their lock stays";
  }
}

// The rows vary one fact at a time against the fixture's ivan@stol-3. A lock of maria@stol-3 is
// kStale while only ivan runs LibreOffice, and kLive once maria does. An answer of false lowers
// ivan's own lock to kNotOpenInOffice but leaves maria's kLive, since the running program is asked
// only about this user's locks.
INSTANTIATE_TEST_SUITE_P(
    Locks, LockOverride,
    ::testing::Values(
        OverrideCase{"libreoffice_gone_from_this_host",
                     ".~lock.diplom.docx#",
                     "Мария Сидорова,maria,stol-3,21.12.2025 14:05,file:///home/maria/lo;",
                     {"ivan"},
                     word::LockKind::kStale,
                     {"LibreOffice", "Мария Сидорова", "maria@stol-3", "21.12.2025 14:05", "сбоя"}},
        OverrideCase{"libreoffice_running_on_this_host",
                     ".~lock.diplom.docx#",
                     "Мария Сидорова,maria,stol-3,21.12.2025 14:05,file:///home/maria/lo;",
                     {"maria"},
                     word::LockKind::kLive,
                     {"LibreOffice", "Мария Сидорова", "maria@stol-3", "21.12.2025 14:05"}},
        OverrideCase{
            "libreoffice_of_this_user_running_without_the_document",
            ".~lock.diplom.docx#",
            "Иван Петров,ivan,stol-3,21.12.2025 14:05,file:///home/ivan/lo;",
            {"ivan"},
            word::LockKind::kNotOpenInOffice,
            {"LibreOffice", "ivan@stol-3", "запущен, но этого документа среди открытых", "сбоя"},
            false},
        OverrideCase{"libreoffice_of_this_user_running_with_the_document",
                     ".~lock.diplom.docx#",
                     "Иван Петров,ivan,stol-3,21.12.2025 14:05,file:///home/ivan/lo;",
                     {"ivan"},
                     word::LockKind::kLive,
                     {"LibreOffice", "ivan@stol-3", "открыт в другой программе"},
                     true},
        OverrideCase{"another_users_running_libreoffice_is_not_asked",
                     ".~lock.diplom.docx#",
                     "Мария Сидорова,maria,stol-3,21.12.2025 14:05,file:///home/maria/lo;",
                     {"maria"},
                     word::LockKind::kLive,
                     {"LibreOffice", "maria@stol-3"},
                     false},
        OverrideCase{"libreoffice_of_another_host",
                     ".~lock.diplom.docx#",
                     "Мария Сидорова,maria,kafedra-pc,21.12.2025 14:05,file:///home/maria/lo;",
                     {},
                     word::LockKind::kOtherHost,
                     {"LibreOffice", "maria@kafedra-pc", "другом компьютере"}},
        OverrideCase{"ours_alive_on_this_host",
                     ".~lock.diplom.docx#",
                     "Иван Петров,ivan,stol-3,01.02.2026 09:00,titlepage:" +
                         std::to_string(::getpid()) + ";",
                     {},
                     word::LockKind::kLive,
                     {"другом окне titlepage", "ivan@stol-3", "01.02.2026 09:00"}},
        OverrideCase{"word_owner_file",
                     "~$diplom.docx",
                     WordOwnerFile(u"Анна К."),
                     {},
                     word::LockKind::kWordOwner,
                     {"Microsoft Word", "Анна К.", "Файл владельца"}},
        OverrideCase{"naming_nobody",
                     ".~lock.diplom.docx#",
                     "???",
                     {},
                     word::LockKind::kUnreadable,
                     {"не называет владельца"}}),
    [](const auto& row) { return std::string(row.param.name); });

// Same login and host as the owner, but a pid that is not alive: the lock is replaced with no
// question asked, as these options have no open_over_lock.
TEST(Application, OurStaleLockIsReplaced) {
  Fixture fixture;
  testing::WriteFile(fixture.LockPath(), "Иван Петров,ivan,stol-3,01.01.2025 10:00,titlepage:" +
                                             std::to_string(kDeadPid) + ";");
  word::ApplicationPtr word = fixture.Instance();
  auto document = word->DocumentsOpen(fixture.path.string());
  ASSERT_TRUE(document) << document.error().description;
  std::optional<LockRecord> record = ParseLockRecord(testing::ReadFile(fixture.LockPath()));
  ASSERT_TRUE(record);
  EXPECT_EQ(record->our_pid, fixture.owner.pid);
}

TEST(Application, AnEmptyLockLeftLongAgoIsReplaced) {
  Fixture fixture;
  testing::WriteFile(fixture.LockPath(), "");
  // Taken from the fixture's fixed clock and not from the real time, because that is the clock the
  // engine is given: 1700000000 - 3600 = 1699996400. The file then looks an hour old, whereas an
  // empty lock written just now is respected as one whose line is still to come.
  const std::time_t long_ago = fixture.Options().clock() - 3600;
  const struct timespec times[2] = {{long_ago, 0}, {long_ago, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, fixture.LockPath().c_str(), times, 0), 0);
  word::ApplicationPtr word = fixture.Instance();
  auto document = word->DocumentsOpen(fixture.path.string());
  ASSERT_TRUE(document) << document.error().description;
  std::optional<LockRecord> record = ParseLockRecord(testing::ReadFile(fixture.LockPath()));
  ASSERT_TRUE(record);
  EXPECT_EQ(record->our_pid, fixture.owner.pid);
}

// One thread creates and removes the lock 2000 times while another keeps reading it. Whatever the
// reader gets must be the full line; finding no file is fine.
TEST(FileSystem, ALockFileIsNeverSeenWithoutItsLine) {
  // A reader meanwhile (another program opening the document) must find the whole line or
  // no lock at all: an empty lock is what a process killed at that moment would leave.
  TempFolder folder;
  const std::string path = (folder / ".~lock.diplom.docx#").string();
  const std::string line = "Иван Петров,ivan,stol-3,01.01.2025 10:00,titlepage:1;";
  PosixFileSystem fs;
  std::atomic<bool> done{false};
  std::atomic<int> partial{0};
  std::thread reader([&] {
    // The reader uses a file system object of its own, so the two threads meet only through the
    // file on disk, as two programs would.
    PosixFileSystem own;
    while (!done) {
      SysResult<std::string> seen = own.ReadLockFile(path, 4096);
      // A failed read means there was no lock at that moment and is not counted. A successful read
      // of anything else, an empty string included, is.
      if (seen && *seen != line) ++partial;
    }
  });
  for (int i = 0; i < 2000; ++i) {
    ASSERT_TRUE(fs.CreateLockFile(path, line));
    // Creating over an existing lock must fail with EEXIST and leave the line as it is; if the "x"
    // got through, the reader could see it.
    ASSERT_EQ(fs.CreateLockFile(path, "x").error(), EEXIST);
    ASSERT_TRUE(fs.RemoveLockFile(path));
  }
  done = true;
  reader.join();
  EXPECT_EQ(partial, 0);
  EXPECT_TRUE(folder.FileNames().empty()) << "no temporary file left behind";
}

// The lock on disk names this very process, which is alive, so sharing a pid gives the second
// instance no right to the document. The first one still holds it open through its instance.
TEST(Application, SecondInstanceOfThisProcessIsRefused) {
  Fixture fixture;
  word::ApplicationPtr first = fixture.Instance();
  ASSERT_TRUE(first->DocumentsOpen(fixture.path.string()));
  auto second = fixture.Instance()->DocumentsOpen(fixture.path.string());
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().number, word::Number(word::ErrorCode::kLockedByAnotherProgram));
}

TEST(Application, FolderRefusingTheLockStillOpens) {
  Fixture fixture;
  // Only the first attempt to create the lock is failed. Opening goes on without a lock, and Close
  // must then succeed with nothing to remove.
  fixture.fs->FailCall(FsStep::kLockCreate, 1, EACCES);
  word::ApplicationPtr word = fixture.Instance();
  auto document = word->DocumentsOpen(fixture.path.string());
  ASSERT_TRUE(document) << document.error().description;
  EXPECT_FALSE(std::filesystem::exists(fixture.LockPath()));
  ASSERT_TRUE((*document)->Close());
}

// Our lock is overwritten while the document is open. Close must succeed and still leave the file
// alone, because its record no longer names us.
TEST(Application, SomeoneElsesLockWrittenOverOursIsNotRemoved) {
  Fixture fixture;
  word::ApplicationPtr word = fixture.Instance();
  auto document = word->DocumentsOpen(fixture.path.string());
  ASSERT_TRUE(document);
  const std::string theirs = "Мария,maria,pc,01.01.2026 10:00,file:///x;";
  testing::WriteFile(fixture.LockPath(), theirs);
  ASSERT_TRUE((*document)->Close());
  EXPECT_EQ(testing::ReadFile(fixture.LockPath()), theirs);
}

TEST(Application, FieldIndexOutOfRangeIsAnError) {
  Fixture fixture;
  auto document = fixture.Instance()->DocumentsOpen(fixture.path.string());
  ASSERT_TRUE(document);
  EXPECT_EQ(*(*document)->FieldCount(), 0);
  // The document has no fields, so even 0 is out of range, along with a negative index and one
  // past the end.
  for (int index : {-1, 0, 5}) {
    auto updated = (*document)->UpdateField(index);
    ASSERT_FALSE(updated);
    EXPECT_EQ(updated.error().number, word::Number(word::ErrorCode::kFieldIndexOutOfRange));
  }
}

struct OwnerFileCase {
  const char* document;
  const char* owner_file;
};

// The "~$" takes the place of leading characters depending on the length of the name without its
// extension: none for 3 or 6, one for 7, two for 10 or 12. "Диплом2025" becomes "~$плом2025", so
// the count is in characters and not in UTF-8 bytes.
TEST(LockFile, WordOwnerFileNames) {
  for (const OwnerFileCase& row : {OwnerFileCase{"/d/diplom.docx", "/d/~$diplom.docx"},
                                   OwnerFileCase{"/d/OfficeReport.docx", "/d/~$ficeReport.docx"},
                                   OwnerFileCase{"/d/abcdefg.docx", "/d/~$bcdefg.docx"},
                                   OwnerFileCase{"/d/abc.docx", "/d/~$abc.docx"},
                                   OwnerFileCase{"/d/Диплом2025.docx", "/d/~$плом2025.docx"}}) {
    EXPECT_EQ(WordOwnerFilePath(row.document), row.owner_file) << row.document;
  }
  EXPECT_EQ(LockFilePath("/d/Мой диплом.docx"), "/d/.~lock.Мой диплом.docx#");
}

// The name holds the field separator, the record's end mark and a backslash as its last character.
// Left unescaped, that backslash would swallow the comma that follows the name and shift the later
// fields, so the login and pid are checked as well.
TEST(LockFile, RecordRoundTripsThroughEscapes) {
  LockOwner owner{"Смит, Джон; младший\\", "john", "host", 42};
  std::optional<LockRecord> record = ParseLockRecord(FormatLockRecord(owner, 0));
  ASSERT_TRUE(record);
  EXPECT_EQ(record->name, owner.name);
  EXPECT_EQ(record->login, "john");
  EXPECT_EQ(record->our_pid, 42);
}

}  // namespace
}  // namespace engine
