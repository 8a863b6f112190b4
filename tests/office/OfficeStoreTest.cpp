// What LibreOffice stores reaches the disk one way: into a private folder of ours, then through
// the engine's commit. The folder (ours alone, tidied after a killed run), a .doc that keeps
// who may reach it, and relative paths, which LibreOffice's own working folder would misread.

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "FaultInjectingFileSystem.h"
#include "OfficeTestSupport.h"
#include "office/OfficeProvider.h"
#include "office/PrivateStoreFolder.h"

namespace {

namespace fs = std::filesystem;
using office_test::LegacyProperties;
using office_test::ProgramRun;
using office_test::RunProgram;
using office_test::Slurp;

// The id of a process that has ended (its child reaped), so no process has it for now.
int EndedPid() {
  // The child is a copy of the whole test process, so it does nothing but end.
  const pid_t child = ::fork();
  // _exit skips the exit handlers and the flush of stdio buffers, which the child would otherwise
  // run a second time on its copy of the test's state.
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  // Only the waitpid above frees the id: an unreaped child is a zombie, and its id would still
  // count as taken.
  return child;
}

// lstat describes a link itself, not its target. The result holds the file type bits too, so
// callers mask it with 07777; 0 means the path could not be read.
mode_t ModeOf(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? info.st_mode : 0;
}

// Replaces what the file held. The stream is a temporary that closes at the end of the statement,
// so the bytes can be read back on the next line.
void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Points the store folder's first choice at folder for the test's lifetime.
class RuntimeFolder {
 public:
  // Changes the environment of the whole test process, so it must be constructed before
  // PrivateStoreFolder::Make is called.
  explicit RuntimeFolder(const fs::path& folder) {
    // The value is copied into a string first, because the setenv below may invalidate the pointer
    // getenv returned.
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) old_ = old;
    ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
  }
  ~RuntimeFolder() {
    // An empty old_ stands for both an unset variable and one set to nothing; in either case the
    // variable is removed.
    if (old_.empty()) {
      ::unsetenv("XDG_RUNTIME_DIR");
    } else {
      ::setenv("XDG_RUNTIME_DIR", old_.c_str(), 1);
    }
  }
  // Copying is ruled out because a second object would put the old value back at the end of its
  // own, different lifetime.
  RuntimeFolder(const RuntimeFolder&) = delete;
  RuntimeFolder& operator=(const RuntimeFolder&) = delete;

 private:
  std::string old_;
};

TEST(PrivateStoreFolderTest, TheFolderIsOursAloneAndGoesWithWhatItHolds) {
  const fs::path parent = office_test::ScratchFor("store-folder-own");
  RuntimeFolder runtime(parent);
  // Declared outside the block so that the path can still be checked once the folder object is
  // gone.
  std::string path;
  {
    auto folder = office::PrivateStoreFolder::Make();
    ASSERT_TRUE(folder) << folder.error().description;
    path = (*folder)->path();
    EXPECT_EQ(fs::path(path).parent_path(), parent);
    // lstat rather than stat: a link to a directory would fail the S_ISDIR check below.
    struct stat info {};
    ASSERT_EQ(::lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    // The mask drops the type bits, leaving 0700: nobody but the owner may list, enter or write.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(info.st_uid, ::geteuid());
    // With a file inside, removing the folder has to take its contents as well; a plain rmdir
    // refuses a folder that is not empty.
    WriteFile((*folder)->FileFor("диплом.doc"), "what LibreOffice stored");
  }
  // The block has ended and destroyed the folder object, which is what must have removed the
  // directory.
  EXPECT_FALSE(fs::exists(path));
}

TEST(PrivateStoreFolderTest, AParentOthersMayWriteWithoutTheStickyBitIsPassedOver) {
  const fs::path parent = office_test::ScratchFor("store-folder-open-parent");
  fs::permissions(parent, fs::perms::all);  // 0777, not sticky: anyone could rename ours away
  RuntimeFolder runtime(parent);
  auto folder = office::PrivateStoreFolder::Make();
  ASSERT_TRUE(folder) << folder.error().description;
  // Make still succeeds; it has to settle on some other parent instead of failing.
  EXPECT_NE(fs::path((*folder)->path()).parent_path(), parent);
}

// One entry planted in the parent before Make runs, with its expected fate. The names have the
// form titlepage-store-, a process id, a dash and a suffix.
struct Leftover {
  const char* rule;
  // Makes the entry in parent and returns what must (not) be there after the next Make.
  fs::path (*plant)(const fs::path& parent);
  // True when the path plant returned must be gone after Make, false when it must still be there.
  bool removed;
};

const Leftover kLeftovers[] = {
    {"a folder a killed run left is removed with what it holds",
     [](const fs::path& parent) {
       // The id belongs to a process that has already ended, which marks the folder as abandoned.
       const fs::path left = parent / ("titlepage-store-" + std::to_string(EndedPid()) + "-aBcDeF");
       fs::create_directory(left);
       fs::permissions(left, fs::perms::owner_all);
       WriteFile(left / "диплом.doc", "a private document");
       return left;
     },
     true},
    {"a folder of a run that still runs stays",
     [](const fs::path& parent) {
       // The test's own id is certain to be in use while Make runs, so the folder counts as that
       // of a live run.
       const fs::path left = parent / ("titlepage-store-" + std::to_string(::getpid()) + "-x");
       fs::create_directory(left);
       return left;
     },
     false},
    {"a link under our name is neither followed nor removed",
     [](const fs::path& parent) {
       // The returned path is the file behind the link, so a tidy-up that went through the link
       // and emptied its target would be noticed.
       const fs::path elsewhere = parent / "elsewhere";
       fs::create_directory(elsewhere);
       WriteFile(elsewhere / "keep", "not ours to remove");
       fs::create_directory_symlink(
           elsewhere, parent / ("titlepage-store-" + std::to_string(EndedPid()) + "-link"));
       return elsewhere / "keep";
     },
     false},
    {"a name that only looks like ours stays",
     [](const fs::path& parent) {
       // The prefix matches, but no number stands where the process id belongs, so no run can be
       // shown to have ended.
       const fs::path left = parent / "titlepage-store-notapid";
       fs::create_directory(left);
       return left;
     },
     false},
};

TEST(PrivateStoreFolderTest, WhatEarlierRunsLeftIsTidiedOnlyWhenItIsOurs) {
  for (const Leftover& row : kLeftovers) {
    SCOPED_TRACE(row.rule);
    // The rule is part of the scratch name, so each row gets its own parent and does not meet what
    // another row planted.
    const fs::path parent = office_test::ScratchFor(std::string("store-left-") + row.rule);
    RuntimeFolder runtime(parent);
    const fs::path planted = row.plant(parent);
    // Make does the tidying as well as creating a new folder, so planting has to come before it.
    // The new folder is destroyed before runtime restores the variable.
    auto folder = office::PrivateStoreFolder::Make();
    ASSERT_TRUE(folder) << folder.error().description;
    // symlink_status does not follow links, so a dangling link would still count as present. For
    // the first row the entry is gone and removed is true, so both sides agree.
    EXPECT_EQ(!fs::exists(fs::symlink_status(planted)), row.removed);
  }
}

TEST(PrivateStoreFolderTest, AnotherUsersFolderUnderOurNameStays) {
  // Only root may give a folder to another user, so an ordinary run skips the test.
  if (::geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
  const fs::path parent = office_test::ScratchFor("store-left-stranger");
  RuntimeFolder runtime(parent);
  const fs::path left = parent / ("titlepage-store-" + std::to_string(EndedPid()) + "-s");
  fs::create_directory(left);
  WriteFile(left / "his", "his file");
  // The owner changes after the file is written. The name and the ended process id would both
  // allow removal, which leaves the folder's owner as the reason to keep it.
  ASSERT_EQ(::chown(left.c_str(), 4646, 4646), 0);
  auto folder = office::PrivateStoreFolder::Make();
  ASSERT_TRUE(folder) << folder.error().description;
  EXPECT_TRUE(fs::exists(left / "his"));
}

// Prepares documents with a provider inside the test process, then runs the command-line program
// on them as a separate process with its own cache and runtime folders under scratch_.
class OfficeStoreCliTest : public testing::Test {
 protected:
  void SetUp() override {
    scratch_ = office_test::ScratchFor("office-store-test");
    cache_ = scratch_ / "cache";
    runtime_ = scratch_ / "runtime";
    fs::create_directory(runtime_);
    // The runtime folder is made 0700: a parent that others may write to without the sticky bit
    // would be passed over, and the check for leftovers in runtime_ would then look in the wrong
    // place.
    fs::permissions(runtime_, fs::perms::owner_all);
  }

  // path written by the backend from source (SaveAs in the format path's extension names).
  void Convert(const fs::path& source, const fs::path& path) {
    // Each call starts a provider and quits its application at the end. A failed ASSERT ends only
    // Convert; the calling test records the failure and carries on.
    office::OfficeOptions options;
    options.cache_folder = office_test::TestCacheFolder().string();
    office::OfficeProvider provider(options);
    const word::ApplicationPtr application = provider.CreateInstance();
    auto opened = application->DocumentsOpen(source.string());
    ASSERT_TRUE(opened) << opened.error().description;
    const word::Status saved = (*opened)->SaveAs(path.string(), word::Replace::kNo);
    ASSERT_TRUE(saved) << saved.error().description;
    ASSERT_TRUE(application->Quit());
  }

  // The program run in folder (relative paths are taken from there).
  ProgramRun CliIn(const fs::path& folder, const std::vector<std::string>& arguments) {
    // env -C changes the folder in the child process only, so the test's own working folder and
    // its paths stay as they are.
    std::vector<std::string> argv{"/usr/bin/env", "-C", folder.string(), TITLEPAGE_CLI};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return RunProgram(
        argv, {{"XDG_CACHE_HOME", cache_.string()}, {"XDG_RUNTIME_DIR", runtime_.string()}});
  }

  fs::path scratch_;
  fs::path cache_;
  fs::path runtime_;
};

// Builds the value of system.posix_acl_access: a 4-byte version, then 8 bytes for each entry (tag,
// permissions, id), low byte first. Five entries make 4 + 5 * 8 = 44 bytes. The kernel wants the
// entries in this order, and a mask whenever a user is named.
std::string AccessAcl(uid_t named_user) {
  std::string acl;
  const auto add16 = [&](unsigned value) {
    // Low byte first: 4444 is 0x115C, so it is written as 5C 11, and add32 follows it with 00 00.
    acl += static_cast<char>(value & 0xFF);
    acl += static_cast<char>((value >> 8) & 0xFF);
  };
  const auto add32 = [&](unsigned value) {
    add16(value & 0xFFFF);
    add16(value >> 16);
  };
  // The id matters only for the named user; the other entries pass 0xFFFFFFFF, meaning no id.
  const auto entry = [&](unsigned tag, unsigned bits, unsigned id) {
    add16(tag);
    add16(bits);
    add32(id);
  };
  add32(2);                    // version
  entry(0x01, 6, 0xFFFFFFFF);  // the owner: read and write
  entry(0x02, 4, named_user);  // the named user: read
  entry(0x04, 4, 0xFFFFFFFF);  // the group: read
  entry(0x10, 4, 0xFFFFFFFF);  // the mask
  entry(0x20, 0, 0xFFFFFFFF);  // others: nothing
  return acl;
}

// Returns an empty string when the attribute is missing, cannot be read or is longer than 4096
// bytes. Otherwise the buffer is cut to the length getxattr reported.
std::string Attribute(const fs::path& path, const char* name) {
  std::string value(4096, '\0');
  const ssize_t got = ::getxattr(path.c_str(), name, value.data(), value.size());
  return got < 0 ? std::string() : value.substr(0, static_cast<std::size_t>(got));
}

TEST_F(OfficeStoreCliTest, ADocSetThroughLibreOfficeKeepsWhoReachesIt) {
  const fs::path docx = scratch_ / "source.docx";
  fs::copy_file(fs::path(TITLEPAGE_SOURCE_DIR) / "examples" / "diploma.docx", docx);
  const fs::path doc = scratch_ / "diploma.doc";
  Convert(docx, doc);
  const fs::path link = scratch_ / "копия.doc";
  // A second name for the same inode shows how the store writes: renaming a new file over doc
  // would leave this name with the old bytes.
  fs::create_hard_link(doc, link);
  ASSERT_EQ(::chmod(doc.c_str(), 0640), 0);
  const std::string acl = AccessAcl(4444);
  // Setting the ACL also sets the mode bits from it: owner 6, mask 4, others 0, which is 0640
  // again. The group digit now shows the mask.
  ASSERT_EQ(::setxattr(doc.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0), 0);
  const std::string origin = "https://example.invalid/диплом";
  ASSERT_EQ(::setxattr(doc.c_str(), "user.xdg.origin.url", origin.data(), origin.size(), 0), 0);
  // Taken after the link, mode and attributes are in place, so it describes the exact state the
  // program has to keep.
  struct stat before {};
  ASSERT_EQ(::stat(doc.c_str(), &before), 0);
  const std::string acl_before = Attribute(doc, "system.posix_acl_access");

  const ProgramRun set = CliIn(scratch_, {"set", "diploma.doc", "уч-ном=21"});
  ASSERT_EQ(set.exit_code, 0) << set.err;
  // Shows that the document really was rewritten; without this, a program that did nothing would
  // pass every row below.
  EXPECT_EQ(LegacyProperties(doc).at("уч-ном"), "21");

  struct stat after {};
  ASSERT_EQ(::stat(doc.c_str(), &after), 0);
  struct Row {
    const char* rule;
    bool kept;
  };
  // The conditions are worked out here, once, before the loop reports them, so one broken rule
  // does not hide the others.
  const Row rows[] = {
      {"the mode stays 0640: a group-only document is not made world-readable",
       (after.st_mode & 07777) == (before.st_mode & 07777)},
      {"the access ACL stays", Attribute(doc, "system.posix_acl_access") == acl_before},
      {"the user.* attribute stays", Attribute(doc, "user.xdg.origin.url") == origin},
      {"the hard link is not split", after.st_ino == before.st_ino && after.st_nlink == 2},
      {"the other name holds the new version", Slurp(link) == Slurp(doc)},
      {"the owner and group stay", after.st_uid == before.st_uid && after.st_gid == before.st_gid},
  };
  for (const Row& row : rows) EXPECT_TRUE(row.kept) << row.rule;
  // Nothing of the store was left beside the document, nor our private folder.
  for (const auto& entry : fs::directory_iterator(scratch_)) {
    const std::string name = entry.path().filename().string();
    // The two characters are looked for anywhere in the name, which covers temporary files and
    // LibreOffice's .~lock files alike.
    EXPECT_EQ(name.find(".~"), std::string::npos) << name;
  }
  for (const auto& entry : fs::directory_iterator(runtime_)) {
    // rfind with position 0 tests only the start of the name: it gives 0 when the prefix is there
    // and npos otherwise.
    EXPECT_NE(entry.path().filename().string().rfind("titlepage-store-", 0), 0u)
        << entry.path() << " was left";
  }
}

TEST_F(OfficeStoreCliTest, AReadOnlyDocIsRefusedAndLeftAsItIs) {
  const fs::path docx = scratch_ / "source.docx";
  fs::copy_file(fs::path(TITLEPAGE_SOURCE_DIR) / "examples" / "diploma.docx", docx);
  const fs::path doc = scratch_ / "diploma.doc";
  Convert(docx, doc);
  // Made read-only after Convert, which has to create the file first.
  ASSERT_EQ(::chmod(doc.c_str(), 0444), 0);
  const std::string before = Slurp(doc);
  const ProgramRun set = CliIn(scratch_, {"set", "diploma.doc", "уч-ном=21"});
  EXPECT_NE(set.exit_code, 0) << set.out;
  EXPECT_NE(set.err.find("Нет доступа"), std::string::npos) << set.err;
  EXPECT_EQ(Slurp(doc), before);
  // The mode is checked as well as the bytes, so making the file writable for the store and
  // leaving it so would be noticed.
  EXPECT_EQ(ModeOf(doc) & 07777, 0444u);
}

TEST_F(OfficeStoreCliTest, RelativePathsAreTakenFromTheProgramsWorkingFolder) {
  const fs::path dotx = scratch_ / "source.dotx";
  fs::copy_file(fs::path(TITLEPAGE_SOURCE_DIR) / "examples" / "diploma-template.dotx", dotx);
  const fs::path work = scratch_ / "work";
  fs::create_directories(work / "out");
  Convert(dotx, work / "diploma.dot");
  // One header line and one person, with the same number 3 that the other rows pass as an
  // argument, so a single check serves all three.
  WriteFile(work / "группа.csv", "студ;уч-ном\nпетров пётр петрович;3\n");
  struct Row {
    const char* rule;
    std::vector<std::string> arguments;
    fs::path made;
  };
  // The made paths start from work, while the arguments are relative to it. In the batch row
  // {студ-ф} is filled from the CSV's person, giving Петров-пакет.doc.
  const Row rows[] = {
      {"new from a .dot to a bare OUT name",
       {"new", "diploma.dot", "петров.doc", "студ=петров пётр петрович", "уч-ном=3"},
       work / "петров.doc"},
      {"new from a .dot to a relative OUT in a subfolder",
       {"new", "./diploma.dot", "out/../out/петров.doc", "студ=петров пётр петрович", "уч-ном=3"},
       work / "out" / "петров.doc"},
      {"batch from a .dot under a relative --name",
       {"batch", "группа.csv", "--template", "diploma.dot", "--name", "out/{студ-ф}-пакет.doc"},
       work / "out" / "Петров-пакет.doc"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.rule);
    const ProgramRun made = CliIn(work, row.arguments);
    ASSERT_EQ(made.exit_code, 0) << made.out << made.err;
    ASSERT_TRUE(fs::exists(row.made));
    // The content is checked as well as the name, so a file of another format under a .doc name
    // would not pass.
    EXPECT_EQ(Slurp(row.made).substr(0, 4), std::string("\xD0\xCF\x11\xE0", 4));
    EXPECT_EQ(LegacyProperties(row.made).at("уч-ном"), "3");
  }
}

// The commit LibreOffice's file goes through is the engine's: a fault at any of its steps, or
// another program's save since the document was read, leaves the file on disk as it was.
struct CommitFault {
  const char* rule;
  engine::FsStep step;
  // The errno value the failing call reports.
  int error;
};

const CommitFault kCommitFaults[] = {
    {"a full disk while the new file is written", engine::FsStep::kWrite, ENOSPC},
    {"a failing sync of the new file", engine::FsStep::kFsync, EIO},
    {"a refused rename", engine::FsStep::kRename, EACCES},
    {"a temporary file that cannot be made", engine::FsStep::kCreateTemp, EDQUOT},
};

TEST(OfficeStoreFaultTest, AFailedCommitLeavesTheDocAsItWasAndSaysWhy) {
  const fs::path scratch = office_test::ScratchFor("office-store-faults");
  // Shared with the provider through options.file_system, so faults set here later take effect in
  // the provider's own commits.
  auto faults = std::make_shared<engine::FaultInjectingFileSystem>();
  office::OfficeOptions options;
  options.cache_folder = office_test::TestCacheFolder().string();
  options.file_system = faults;
  office::OfficeProvider provider(options);
  const word::ApplicationPtr application = provider.CreateInstance();
  const fs::path docx = scratch / "source.docx";
  fs::copy_file(fs::path(TITLEPAGE_SOURCE_DIR) / "examples" / "diploma.docx", docx);
  const fs::path doc = scratch / "diploma.doc";
  {
    auto source = application->DocumentsOpen(docx.string());
    ASSERT_TRUE(source) << source.error().description;
    ASSERT_TRUE((*source)->SaveAs(doc.string(), word::Replace::kNo));
    ASSERT_TRUE((*source)->Close());
  }
  // Read after the first SaveAs, which ran with no fault set; every later comparison is against
  // these bytes.
  const std::string before = Slurp(doc);
  auto opened = application->DocumentsOpen(doc.string());
  ASSERT_TRUE(opened) << opened.error().description;
  word::Document& document = **opened;
  // The edit is made once, before the loop, so each Save below has something to store and a failed
  // one must not write it to disk.
  ASSERT_TRUE(document.SetCustomProperty("уч-ном", std::string("31")));
  for (const CommitFault& row : kCommitFaults) {
    SCOPED_TRACE(row.rule);
    // The old fault and the counts go first, so that call 1 in FailCall and the Calls check below
    // both refer to this row's Save alone.
    faults->ClearFaults();
    faults->ResetCounts();
    // Every call from the first on fails, so a retry of the same step cannot succeed either.
    faults->FailCall(row.step, 1, row.error, engine::FaultRepeat::kEveryCallFromThen);
    const word::Status saved = document.Save();
    EXPECT_FALSE(saved);
    // Proves that Save got as far as the step under test and did not fail earlier for some other
    // reason.
    EXPECT_GE(faults->Calls(row.step), 1);
    EXPECT_EQ(Slurp(doc), before);
    for (const auto& entry : fs::directory_iterator(scratch)) {
      const std::string name = entry.path().filename().string();
      EXPECT_EQ(name.rfind(".~titlepage", 0), std::string::npos) << name;
      EXPECT_EQ(name.rfind(".~save", 0), std::string::npos) << name;
    }
  }
  // Without this the last row's fault would still be active, and the refusal below could come from
  // it instead of from the changed file.
  faults->ClearFaults();

  // Another program's save since the document was read is not replaced.
  const std::string theirs = before + "their save";
  // Written directly, past the provider, as another program would do it. The text is longer than
  // before, so the size differs along with the content.
  WriteFile(doc, theirs);
  const word::Status over = document.Save();
  ASSERT_FALSE(over);
  // The number pins the cause: the save was refused for the change on disk, not for some other
  // failure.
  EXPECT_EQ(over.error().number, 7007) << over.error().description;
  EXPECT_EQ(Slurp(doc), theirs);
  ASSERT_TRUE(application->Quit());
}

// LibreOffice's lock beside a document goes with the instance that wrote it: after a kill
// with the document open through a link (the lock lies beside the file the link leads to),
// and after a hang in the middle of the load (the lock is written before the load ends).
TEST(OfficeLockLeftoverTest, AKilledInstanceLeavesNoLockBesideTheFileALinkLeadsTo) {
  const fs::path scratch = office_test::ScratchFor("office-lock-link");
  office::OfficeOptions options;
  options.cache_folder = (scratch / "cache").string();
  office::OfficeProvider provider(options);
  const word::ApplicationPtr application = provider.CreateInstance();
  const fs::path docx = scratch / "source.docx";
  fs::copy_file(fs::path(TITLEPAGE_SOURCE_DIR) / "examples" / "diploma.docx", docx);
  fs::create_directory(scratch / "files");
  const fs::path doc = scratch / "files" / "diploma.doc";
  {
    auto source = application->DocumentsOpen(docx.string());
    ASSERT_TRUE(source) << source.error().description;
    ASSERT_TRUE((*source)->SaveAs(doc.string(), word::Replace::kNo));
    ASSERT_TRUE((*source)->Close());
  }
  const fs::path link = scratch / "ссылка.doc";
  fs::create_symlink(doc, link);
  auto opened = application->DocumentsOpen(link.string());
  ASSERT_TRUE(opened) << opened.error().description;
  const fs::path target_lock = scratch / "files" / ".~lock.diploma.doc#";
  const fs::path link_lock = scratch / ".~lock.ссылка.doc#";
  // Either place is accepted, because LibreOffice may name the lock after the link or after its
  // target; what counts is that a lock existed before the kill.
  ASSERT_TRUE(fs::exists(target_lock) || fs::exists(link_lock)) << "LibreOffice locked nothing";
  // Asked while the instance is alive; the copy in instance is still needed after the kill to
  // watch its process group.
  const auto instance = office::PrivateInstanceOf(*application);
  ASSERT_TRUE(instance);
  // A negative id signals the whole process group, so LibreOffice's helper processes die along
  // with the one that was started.
  ASSERT_EQ(::kill(-instance->pid, SIGKILL), 0);
  // kill returns before the processes are gone, so the test waits until the group has no live
  // member.
  ASSERT_TRUE(
      office_test::WaitFor([&] { return office_test::LiveProcessesInGroup(instance->pid).empty(); },
                           std::chrono::seconds(20)));
  // Quit must report success even though the instance is already dead. The locks are checked after
  // it, so they may be removed as late as this call.
  EXPECT_TRUE(application->Quit());
  EXPECT_FALSE(fs::exists(fs::symlink_status(target_lock)));
  EXPECT_FALSE(fs::exists(fs::symlink_status(link_lock)));
}

TEST(OfficeLockLeftoverTest, AnInstanceHungInTheLoadLeavesNoLock) {
  const fs::path scratch = office_test::ScratchFor("office-lock-hung");
  office::OfficeOptions options;
  options.cache_folder = (scratch / "cache").string();
  // A stopped process never answers, so this limit is what ends the load below, after about three
  // seconds.
  options.call_limit = std::chrono::seconds(3);
  office::OfficeProvider provider(options);
  const word::ApplicationPtr application = provider.CreateInstance();
  const fs::path doc = scratch / "big.doc";
  fs::copy_file(
      fs::path(TITLEPAGE_CORPUS_DIR) / "legacy-doc" / "poi__hpsf_TestSectionDictionary.doc", doc);
  // copy_file carries the source's permissions over, and the corpus file may be read-only.
  fs::permissions(doc, fs::perms::owner_write, fs::perm_options::add);
  // The instance is started by a first load, so that the second one's process is known.
  const fs::path first = scratch / "first.doc";
  fs::copy_file(doc, first);
  {
    auto opened = application->DocumentsOpen(first.string());
    ASSERT_TRUE(opened) << opened.error().description;
    ASSERT_TRUE((*opened)->Close());
  }
  // The process group has to be known before the second load starts, because the stopper thread
  // signals it during that load.
  const auto instance = office::PrivateInstanceOf(*application);
  ASSERT_TRUE(instance);
  const fs::path lock = scratch / ".~lock.big.doc#";
  // Stops LibreOffice the moment its lock holds its line: the load is then cut midway.
  std::atomic<bool> loading{true};
  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    std::error_code error;
    while (loading && !stopped) {
      // On a missing file file_size returns the largest value, which is above 0, so error has to
      // be checked too. An empty lock is not enough; it must already hold its line. SIGSTOP
      // freezes the group without ending it.
      if (fs::file_size(lock, error) > 0 && !error) stopped = ::kill(-instance->pid, SIGSTOP) == 0;
    }
  });
  auto opened = application->DocumentsOpen(doc.string());
  // Has to come before join: if no lock was ever seen, the thread's loop would otherwise never
  // end.
  loading = false;
  stopper.join();
  // The load won the race against the polling thread, so there is no hang to examine and the test
  // is skipped, not failed.
  if (opened) {
    (void)application->Quit();
    GTEST_SKIP() << "the load ended before LibreOffice could be stopped in it";
  }
  EXPECT_TRUE(stopped);
  // The number tells a load cut off by the hang from an ordinary failure to open the document.
  EXPECT_EQ(opened.error().number, 7033) << opened.error().description;
  EXPECT_TRUE(application->Quit());
  // Stopped processes cannot exit by themselves and the test sends no SIGKILL, so an empty group
  // means the provider ended them.
  EXPECT_TRUE(
      office_test::WaitFor([&] { return office_test::LiveProcessesInGroup(instance->pid).empty(); },
                           std::chrono::seconds(20)));
  EXPECT_FALSE(fs::exists(fs::symlink_status(lock)));
}

}  // namespace
