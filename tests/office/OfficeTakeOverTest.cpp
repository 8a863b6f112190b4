// A document open in the user's running LibreOffice is taken over, written, stored and left
// open there: a LibreOffice on a test profile stands for the user's, holding the document.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "OfficeTestSupport.h"
#include "io/LockFile.h"
#include "office/OfficeProvider.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using office_test::LegacyProperties;
using office_test::ProgramRun;
using office_test::RunProgram;
using office_test::Slurp;

using office_test::UsersOffice;
using office_test::WaitFor;

// Our sample as a .doc at each of paths, written by the backend itself.
void SampleDocs(const fs::path& scratch, const std::vector<fs::path>& paths) {
  const fs::path docx = scratch / "source.docx";
  fs::copy_file(fs::path(TITLEPAGE_SOURCE_DIR) / "examples" / "diploma.docx", docx,
                fs::copy_options::overwrite_existing);
  office::OfficeOptions options;
  options.cache_folder = office_test::TestCacheFolder().string();
  office::OfficeProvider provider(options);
  const word::ApplicationPtr application = provider.CreateInstance();
  auto opened = application->DocumentsOpen(docx.string());
  ASSERT_TRUE(opened) << opened.error().description;
  for (const fs::path& path : paths) {
    fs::create_directories(path.parent_path());
    ASSERT_TRUE((*opened)->SaveAs(path.string(), word::Replace::kNo));
  }
  ASSERT_TRUE(application->Quit());
}

TEST(OfficeTakeOverTest, TheOpenDocumentIsWrittenStoredAndLeftOpenInTheUsersLibreOffice) {
  const fs::path scratch = office_test::ScratchFor("office-takeover-test");
  // The document: our sample as .doc, written by the backend itself.
  const fs::path docx = scratch / "source.docx";
  fs::copy_file(fs::path(TITLEPAGE_SOURCE_DIR) / "examples" / "diploma.docx", docx);
  const fs::path doc = scratch / "diploma.doc";
  {
    office::OfficeOptions options;
    options.cache_folder = office_test::TestCacheFolder().string();
    office::OfficeProvider provider(options);
    const word::ApplicationPtr application = provider.CreateInstance();
    auto opened = application->DocumentsOpen(docx.string());
    ASSERT_TRUE(opened) << opened.error().description;
    ASSERT_TRUE((*opened)->SaveAs(doc.string(), word::Replace::kNo));
    ASSERT_TRUE(application->Quit());
  }

  const fs::path profile = scratch / "users-profile";
  UsersOffice users(profile, {doc});
  const fs::path lock = scratch / ".~lock.diploma.doc#";
  ASSERT_TRUE(WaitFor([&] { return fs::exists(lock); }, std::chrono::seconds(60)));
  const std::map<std::string, std::string> env{{"TITLEPAGE_OFFICE_USER_PROFILE", profile.string()},
                                               {"XDG_CACHE_HOME", (scratch / "cache").string()}};
  // LibreOffice writes the lock file before it has finished loading the document.
  ASSERT_TRUE(WaitFor(
      [&] {
        return RunProgram({TITLEPAGE_CLI, "show", doc.string()}, env).exit_code == 0;
      },
      std::chrono::seconds(60)));
  const std::string lock_before = Slurp(lock);
  const auto start = std::chrono::steady_clock::now();
  const ProgramRun set = RunProgram(
      {TITLEPAGE_CLI, "set", doc.string(), "студ=захаров захар захарович", "уч-ном=12"}, env);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(set.exit_code, 0) << set.err;
  EXPECT_NE(set.out.find("код КЕДР.092100.012ПЗ"), std::string::npos) << set.out;
  RecordProperty(
      "take_over_set_ms",
      static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));

  // Stored: another reader sees the values in the file on disk.
  const auto stored = LegacyProperties(doc);
  EXPECT_EQ(stored.at("студ"), "Захаров Захар Захарович");
  EXPECT_EQ(stored.at("код"), "КЕДР.092100.012ПЗ");
  // Left open: the user's LibreOffice still runs and still holds the document, and no
  // private instance was started for it.
  EXPECT_TRUE(users.Running());
  EXPECT_EQ(Slurp(lock), lock_before);
  EXPECT_TRUE(office_test::ProcessesWith((scratch / "cache").string()).empty());

  // A second program run finds it open there again and reads what the first wrote.
  const ProgramRun shown = RunProgram({TITLEPAGE_CLI, "show", doc.string()}, env);
  ASSERT_EQ(shown.exit_code, 0) << shown.err;
  EXPECT_NE(shown.out.find("студ: Захаров Захар Захарович\n"), std::string::npos) << shown.out;
  EXPECT_TRUE(office::OpenInUsersOffice(doc.string(), [&] {
    office::OfficeOptions options;
    options.user_profile = profile.string();
    return options;
  }()));

  // With --office never the engine keeps its promise: a document open elsewhere is refused.
  const std::string before = Slurp(doc);
  const ProgramRun never =
      RunProgram({TITLEPAGE_CLI, "--office", "never", "set", doc.string(), "уч-ном=1"}, env);
  EXPECT_EQ(never.exit_code, 1) << never.out;
  EXPECT_EQ(Slurp(doc), before);
}

// A package open in the user's LibreOffice with no edits there is written by the engine (the
// field switches LibreOffice's own export would drop stay), and LibreOffice reads it anew in
// its window, so that the user sees the new title page there.
TEST(OfficeTakeOverTest, AnUneditedPackageIsWrittenByTheEngineAndReloadedInTheUsersWindow) {
  const fs::path scratch = office_test::ScratchFor("office-takeover-package");
  const fs::path docx = scratch / "diploma.docx";
  fs::copy_file(fs::path(TITLEPAGE_SOURCE_DIR) / "examples" / "diploma.docx", docx);
  // A profile of this run's own: a LibreOffice killed by an earlier run may have left its
  // acceptor's pipe, whose name follows from the profile.
  const fs::path profile = scratch / ("users-profile-" + std::to_string(::getpid()));
  UsersOffice users(profile, {docx});
  const fs::path lock = scratch / ".~lock.diploma.docx#";
  ASSERT_TRUE(WaitFor([&] { return fs::exists(lock); }, std::chrono::seconds(60)));
  const std::map<std::string, std::string> env{{"TITLEPAGE_OFFICE_USER_PROFILE", profile.string()},
                                               {"XDG_CACHE_HOME", (scratch / "cache").string()}};
  office::OfficeOptions users_options;
  users_options.user_profile = profile.string();
  // LibreOffice writes the lock file before it has finished loading the document.
  ASSERT_TRUE(WaitFor(
      [&] {
        const word::ApplicationPtr running =
            office::OfficeProvider(users_options).RunningInstance();
        return running && running->Documents("diploma.docx").has_value();
      },
      std::chrono::seconds(60)));
  const std::string lock_before = Slurp(lock);

  const auto start = std::chrono::steady_clock::now();
  const ProgramRun set = RunProgram({TITLEPAGE_CLI, "set", docx.string(),
                                     "студ=захаров захар захарович", "тема=учёт заявок на ремонт"},
                                    env);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(set.exit_code, 0) << set.err;
  EXPECT_EQ(set.err.find("LibreOffice"), std::string::npos) << set.err;
  RecordProperty(
      "take_over_package_set_ms",
      static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));

  // On disk, read by unzip: the case switch is still there and the field shows its result.
  const ProgramRun body = RunProgram({"/usr/bin/unzip", "-p", docx.string(), "word/document.xml"});
  ASSERT_EQ(body.exit_code, 0) << body.err;
  EXPECT_NE(body.out.find("\\* Upper"), std::string::npos);
  EXPECT_NE(body.out.find("УЧЁТ ЗАЯВОК НА РЕМОНТ"), std::string::npos);
  // Another LibreOffice renders the title page with the topic in upper case.
  const std::string text = office_test::RenderedText(docx, scratch / "render-profile");
  EXPECT_NE(text.find("УЧЁТ ЗАЯВОК НА РЕМОНТ"), std::string::npos) << text.substr(0, 2000);

  // The user's LibreOffice shows the new version: its own model holds the new values, it is
  // unmodified (nothing to save there), it still runs and still holds the document.
  const word::ApplicationPtr running = office::OfficeProvider(users_options).RunningInstance();
  ASSERT_TRUE(running);
  auto shown = running->Documents("diploma.docx");
  ASSERT_TRUE(shown) << shown.error().description;
  const auto topic = (*shown)->GetCustomProperty("тема");
  ASSERT_TRUE(topic) << topic.error().description;
  EXPECT_NE(word::RenderAsText(*topic).find("чёт заявок на ремонт"), std::string::npos);
  const auto saved = (*shown)->Saved();
  ASSERT_TRUE(saved);
  EXPECT_TRUE(*saved);
  (void)running->Quit();
  EXPECT_TRUE(users.Running());
  EXPECT_TRUE(fs::exists(lock));
  EXPECT_TRUE(office_test::ProcessesWith((scratch / "cache").string()).empty());
}

// A package with unsaved edits in the user's LibreOffice is LibreOffice's to store: the values
// go into its model and its export saves them together with those edits, which the output
// says once.
TEST(OfficeTakeOverTest, APackageWithEditsInLibreOfficeIsStoredThereWithThemAndSaysSo) {
  const fs::path scratch = office_test::ScratchFor("office-takeover-edited");
  const fs::path docx = scratch / "diploma.docx";
  fs::copy_file(fs::path(TITLEPAGE_SOURCE_DIR) / "examples" / "diploma.docx", docx);
  const fs::path profile = scratch / ("users-profile-" + std::to_string(::getpid()));
  UsersOffice users(profile, {docx});
  const fs::path lock = scratch / ".~lock.diploma.docx#";
  ASSERT_TRUE(WaitFor([&] { return fs::exists(lock); }, std::chrono::seconds(60)));
  office::OfficeOptions users_options;
  users_options.user_profile = profile.string();
  ASSERT_TRUE(WaitFor(
      [&] {
        const word::ApplicationPtr running =
            office::OfficeProvider(users_options).RunningInstance();
        return running && running->Documents("diploma.docx").has_value();
      },
      std::chrono::seconds(60)));
  {
    // The user's edit in LibreOffice, not saved there.
    const word::ApplicationPtr running = office::OfficeProvider(users_options).RunningInstance();
    auto shown = running->Documents("diploma.docx");
    ASSERT_TRUE(shown) << shown.error().description;
    ASSERT_TRUE((*shown)->SetCustomProperty("рец", std::string("Правка Сделанная Вручную")));
    (void)running->Quit();
  }
  const std::map<std::string, std::string> env{{"TITLEPAGE_OFFICE_USER_PROFILE", profile.string()},
                                               {"XDG_CACHE_HOME", (scratch / "cache").string()}};
  const ProgramRun set =
      RunProgram({TITLEPAGE_CLI, "set", docx.string(), "студ=захаров захар захарович"}, env);
  ASSERT_EQ(set.exit_code, 0) << set.err;
  const std::string said = "несохранённые изменения, сделанные в LibreOffice";
  EXPECT_NE(set.err.find(said), std::string::npos) << set.err;
  EXPECT_EQ(set.err.find(said), set.err.rfind(said)) << set.err;
  const ProgramRun custom =
      RunProgram({"/usr/bin/unzip", "-p", docx.string(), "docProps/custom.xml"});
  EXPECT_NE(custom.out.find("Захаров Захар Захарович"), std::string::npos);
  EXPECT_NE(custom.out.find("Правка Сделанная Вручную"), std::string::npos);
}

// A LibreOffice started without a profile argument uses the default profile of its own home: it
// is the user's only when that is the profile the user's LibreOffice has. Taking it for the
// user's made every Open of the window wait on a LibreOffice that is somebody else's.
TEST(OfficeTakeOverTest, ALibreOfficeWithoutAProfileArgumentIsTheUsersOnlyForItsOwnHome) {
  const fs::path home = office_test::ScratchFor("office-other-home");
  // Our own default profile, as the program takes it without options.
  const office::OfficeOptions ours;
  const bool ours_ran_before = office::UsersOfficeRuns(ours);
  std::vector<std::string> environment{"HOME=" + home.string(), "PATH=/usr/bin:/bin",
                                       "SAL_USE_VCLPLUGIN=svp"};
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> arguments{"/usr/bin/soffice", "--headless", "--norestore", "--nologo"};
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, &attributes, argv.data(), envp.data()), 0);
  posix_spawnattr_destroy(&attributes);

  office::OfficeOptions its_home;
  its_home.user_profile = (home / ".config" / "libreoffice" / "4").string();
  bool seen = false;
  for (int i = 0; i < 400 && !seen; ++i) {
    seen = office::UsersOfficeRuns(its_home);
    if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(seen) << "a LibreOffice of that home is that home's user's";
  if (!ours_ran_before) {
    EXPECT_FALSE(office::UsersOfficeRuns(ours))
        << "a LibreOffice of another home was taken for ours";
  }

  ::kill(-pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

// Two documents of one name from two folders, both open in the user's LibreOffice: each is
// taken over by its full path, and the other stays as it was.
TEST(OfficeTakeOverTest, ASameNamedDocumentOfAnotherFolderIsNoObstacle) {
  const fs::path scratch = office_test::ScratchFor("office-takeover-test");
  const fs::path first = scratch / "A" / "same.doc";
  const fs::path second = scratch / "B" / "same.doc";
  SampleDocs(scratch, {first, second});
  const fs::path profile = scratch / "users-profile";
  UsersOffice users(profile, {first, second});
  const std::map<std::string, std::string> env{{"TITLEPAGE_OFFICE_USER_PROFILE", profile.string()},
                                               {"XDG_CACHE_HOME", (scratch / "cache").string()}};
  for (const fs::path& document : {first, second}) {
    ASSERT_TRUE(WaitFor(
        [&] {
          return RunProgram({TITLEPAGE_CLI, "show", document.string()}, env).exit_code == 0;
        },
        std::chrono::seconds(60)));
  }
  struct Row {
    fs::path document;
    fs::path other;
    const char* number;
  };
  for (const Row& row : {Row{second, first, "21"}, Row{first, second, "22"}}) {
    SCOPED_TRACE(row.document.string());
    const std::string other_before = Slurp(row.other);
    const ProgramRun set = RunProgram(
        {TITLEPAGE_CLI, "set", row.document.string(), std::string("уч-ном=") + row.number}, env);
    ASSERT_EQ(set.exit_code, 0) << set.err;
    EXPECT_EQ(LegacyProperties(row.document).at("уч-ном"), row.number);
    EXPECT_EQ(Slurp(row.other), other_before);
  }
  EXPECT_TRUE(users.Running());
  EXPECT_TRUE(office_test::ProcessesWith((scratch / "cache").string()).empty());
}

// A lock of this user, computer and profile whose document the running LibreOffice has not
// open was left by a crash: refused with that reason and the way round, opened over with
// --ignore-lock, while the LibreOffice and its own document stay as they were.
TEST(OfficeTakeOverTest, ALockLeftByACrashIsStaleWhileTheUsersLibreOfficeRuns) {
  const fs::path scratch = office_test::ScratchFor("office-takeover-test");
  const fs::path open_there = scratch / "open.docx";
  const fs::path left = scratch / "left.docx";
  for (const fs::path& document : {open_there, left}) {
    fs::copy_file(fs::path(TITLEPAGE_SOURCE_DIR) / "examples" / "diploma.docx", document);
  }
  const fs::path profile = scratch / "users-profile";
  UsersOffice users(profile, {open_there});
  const std::map<std::string, std::string> env{{"TITLEPAGE_OFFICE_USER_PROFILE", profile.string()},
                                               {"XDG_CACHE_HOME", (scratch / "cache").string()}};
  office::OfficeOptions users_options;
  users_options.user_profile = profile.string();
  ASSERT_TRUE(WaitFor(
      [&] {
        return fs::exists(scratch / ".~lock.open.docx#") &&
               office::OpenInUsersOffice(open_there.string(), users_options);
      },
      std::chrono::seconds(60)));
  // The lock LibreOffice writes, in its own format, naming the user's profile.
  const engine::LockOwner owner = engine::LockOwner::Current();
  const fs::path lock = scratch / ".~lock.left.docx#";
  {
    std::ofstream out(lock);
    out << owner.name << "," << owner.login << "," << owner.host << ",02.01.2027 10:00,"
        << users.profile_url() << ";";
  }
  const std::string before = Slurp(left);
  const ProgramRun refused = RunProgram({TITLEPAGE_CLI, "set", left.string(), "уч-ном=7"}, env);
  EXPECT_EQ(refused.exit_code, 1) << refused.out;
  EXPECT_NE(refused.err.find("7008"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("LibreOffice этого пользователя запущен, но этого документа среди "
                             "открытых в нём нет"),
            std::string::npos)
      << refused.err;
  EXPECT_NE(refused.err.find("--ignore-lock"), std::string::npos) << refused.err;
  EXPECT_EQ(Slurp(left), before);

  const ProgramRun set =
      RunProgram({TITLEPAGE_CLI, "set", left.string(), "уч-ном=7", "--ignore-lock"}, env);
  ASSERT_EQ(set.exit_code, 0) << set.err;
  const ProgramRun shown =
      RunProgram({TITLEPAGE_CLI, "--office", "never", "show", left.string()}, env);
  EXPECT_NE(shown.out.find("уч-ном: 7\n"), std::string::npos) << shown.out << shown.err;
  EXPECT_FALSE(fs::exists(lock));
  EXPECT_TRUE(users.Running());
  EXPECT_TRUE(fs::exists(scratch / ".~lock.open.docx#"));
}

}  // namespace
