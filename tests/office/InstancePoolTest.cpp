// Private instances shared by the applications of one run: a returned instance serves the next
// document warm, a borrower waits while all are lent and takes one given back before its own
// has started, a dead one is replaced, and nothing runs on after the last provider of the pool
// is gone.

#include <signal.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "OfficeTestSupport.h"
#include "office/OfficeProvider.h"

namespace {

namespace fs = std::filesystem;

office::OfficeOptions PoolOptions(int size) {
  office::OfficeOptions options;
  options.cache_folder = office_test::TestCacheFolder().string();
  options.pool_size = size;
  return options;
}

class InstancePoolTest : public testing::Test {
 protected:
  void SetUp() override {
    scratch_ = office_test::ScratchFor("office-pool");
    // The sample as .doc, written by a private instance of its own (no pool).
    office::OfficeProvider provider(PoolOptions(0));
    const word::ApplicationPtr application = provider.CreateInstance();
    const fs::path docx = scratch_ / "sample.docx";
    fs::copy_file(fs::path(TITLEPAGE_SOURCE_DIR) / "examples" / "diploma.docx", docx);
    auto opened = application->DocumentsOpen(docx.string());
    ASSERT_TRUE(opened) << opened.error().description;
    ASSERT_TRUE((*opened)->SaveAs((scratch_ / "sample.doc").string(), word::Replace::kNo));
    (void)application->Quit();
  }

  fs::path Copy(const std::string& name) {
    fs::copy_file(scratch_ / "sample.doc", scratch_ / name);
    return scratch_ / name;
  }

  // Opens a copy in a new application of provider: the pid of the instance serving it.
  int OpenIn(word::Provider& provider, const std::string& name, word::ApplicationPtr& application) {
    application = provider.CreateInstance();
    auto opened = application->DocumentsOpen(Copy(name).string());
    EXPECT_TRUE(opened) << opened.error().description;
    const auto info = office::PrivateInstanceOf(*application);
    return info ? info->pid : 0;
  }

  fs::path scratch_;
};

// The sockets of LibreOffice's single-instance pipe in /tmp that the processes of a group
// listen on, as `ss` lists them.
std::set<std::string> SingleInstanceSocketsOf(int group) {
  std::set<std::string> sockets;
  const std::string prefix = "/tmp/OSL_PIPE_" + std::to_string(::geteuid()) + "_SingleOfficeIPC_";
  for (const int member : office_test::LiveProcessesInGroup(group)) {
    const test_support::ProgramRun listed =
        test_support::RunProgram({"/bin/ss", "-x", "-l", "-p", "-n", "-H"});
    std::istringstream lines(listed.out);
    std::string line;
    while (std::getline(lines, line)) {
      if (line.find("pid=" + std::to_string(member) + ",") == std::string::npos) continue;
      const auto at = line.find(prefix);
      if (at == std::string::npos) continue;
      sockets.insert(line.substr(at, line.find(' ', at) - at));
    }
  }
  return sockets;
}

// The TMPDIR a process of the group was started with; empty when none says.
std::string TemporaryFolderOf(int group) {
  for (const int member : office_test::LiveProcessesInGroup(group)) {
    const std::string environment =
        test_support::Slurp("/proc/" + std::to_string(member) + "/environ");
    std::istringstream entries(environment);
    std::string entry;
    while (std::getline(entries, entry, '\0')) {
      if (entry.starts_with("TMPDIR=")) return entry.substr(7);
    }
  }
  return {};
}

// LibreOffice binds a socket in /tmp for the single-instance pipe of each profile, and makes a
// folder of temporary files in TMPDIR, and leaves both when it is killed (the socket even when
// it quits): an instance of ours keeps its temporary files in a private folder and takes that
// and the socket along.
TEST_F(InstancePoolTest, AnInstanceQuitOrKilledLeavesNothingInTmp) {
  for (const bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "killed" : "quit");
    std::set<std::string> sockets;
    std::string temporary;
    {
      office::OfficeProvider provider(PoolOptions(1));
      word::ApplicationPtr application;
      const int pid = OpenIn(provider, killed ? "killed.doc" : "quit.doc", application);
      ASSERT_NE(pid, 0);
      sockets = SingleInstanceSocketsOf(pid);
      ASSERT_FALSE(sockets.empty()) << "no single-instance socket found: the test sees nothing";
      temporary = TemporaryFolderOf(pid);
      ASSERT_FALSE(temporary.empty()) << "LibreOffice runs with the TMPDIR of the test";
      struct stat facts {};
      ASSERT_EQ(::lstat(temporary.c_str(), &facts), 0) << temporary;
      EXPECT_TRUE(S_ISDIR(facts.st_mode)) << temporary;
      EXPECT_EQ(facts.st_mode & 0777, 0700u) << temporary;
      EXPECT_EQ(facts.st_uid, ::geteuid()) << temporary;
      if (killed) {
        ASSERT_EQ(::kill(-pid, SIGKILL), 0);
      }
      (void)application->Quit();
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(temporary))) << temporary << " is left";
    for (const std::string& socket : sockets) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(socket))) << socket << " is left in /tmp";
    }
  }
}

TEST_F(InstancePoolTest, AReturnedInstanceServesTheNextDocumentOfAnyProviderOfTheRun) {
  int pid = 0;
  {
    office::OfficeProvider first(PoolOptions(2));
    office::OfficeProvider second(PoolOptions(2));
    word::ApplicationPtr application;
    pid = OpenIn(first, "a.doc", application);
    ASSERT_NE(pid, 0);
    ASSERT_TRUE(application->Quit());
    EXPECT_FALSE(office_test::LiveProcessesInGroup(pid).empty()) << "ended at Quit";
    EXPECT_EQ(OpenIn(second, "b.doc", application), pid) << "a new instance for the next document";
    ASSERT_TRUE(application->Quit());
  }
  EXPECT_TRUE(office_test::LiveProcessesInGroup(pid).empty()) << "left running after the run";
}

TEST_F(InstancePoolTest, ABorrowerWaitsWhileAllAreLentInsteadOfFailing) {
  office::OfficeProvider provider(PoolOptions(1));
  word::ApplicationPtr holding;
  const int pid = OpenIn(provider, "a.doc", holding);
  ASSERT_NE(pid, 0);
  auto waiting = std::async(std::launch::async, [&] {
    word::ApplicationPtr application;
    const int got = OpenIn(provider, "b.doc", application);
    (void)application->Quit();
    return got;
  });
  EXPECT_EQ(waiting.wait_for(std::chrono::seconds(2)), std::future_status::timeout)
      << "a second instance started beyond the pool's size";
  ASSERT_TRUE(holding->Quit());
  EXPECT_EQ(waiting.get(), pid);
}

// A start takes seconds and a document a fraction of one: a borrower whose own start is under
// way takes an instance given back meanwhile, and the instance still starting is ended with
// the pool, lock and all.
TEST_F(InstancePoolTest, ABorrowerTakesAnInstanceGivenBackWhileItsOwnStillStarts) {
  const fs::path cache = scratch_ / "cache";  // new profiles: the second start is slow
  office::OfficeOptions options = PoolOptions(2);
  options.cache_folder = cache.string();
  {
    office::OfficeProvider provider(options);
    word::ApplicationPtr holding;
    const int pid = OpenIn(provider, "a.doc", holding);
    ASSERT_NE(pid, 0);
    const std::size_t one = office_test::ProcessesWith(cache.string()).size();
    auto waiting = std::async(std::launch::async, [&] {
      word::ApplicationPtr application;
      const int got = OpenIn(provider, "b.doc", application);
      (void)application->Quit();
      return got;
    });
    ASSERT_TRUE(office_test::WaitFor(
        [&] { return office_test::ProcessesWith(cache.string()).size() > one; },
        std::chrono::seconds(30)))
        << "the waiting borrower started no instance of its own";
    ASSERT_TRUE(holding->Quit());
    EXPECT_EQ(waiting.get(), pid) << "the borrower waited for its own start";
  }
  EXPECT_TRUE(office_test::ProcessesWith(cache.string()).empty()) << "left running after the run";
  std::vector<std::string> locks;
  for (const auto& entry : fs::recursive_directory_iterator(cache)) {
    if (entry.path().filename() == ".lock") locks.push_back(entry.path().string());
  }
  EXPECT_TRUE(locks.empty()) << "a profile lock left: " << (locks.empty() ? "" : locks.front());
}

TEST_F(InstancePoolTest, AnInstanceThatDiedIsReplaced) {
  office::OfficeProvider provider(PoolOptions(1));
  word::ApplicationPtr application;
  const int pid = OpenIn(provider, "a.doc", application);
  ASSERT_NE(pid, 0);
  ASSERT_EQ(::kill(-pid, SIGKILL), 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!office_test::LiveProcessesInGroup(pid).empty() &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  (void)application->Quit();
  const int next = OpenIn(provider, "b.doc", application);
  EXPECT_NE(next, 0);
  EXPECT_NE(next, pid);
  ASSERT_TRUE(application->Quit());
}

}  // namespace
