// The first folder of the open-file dialog: the program's own folder, unless that belongs to
// the system, and then the documents folder the user's desktop names in user-dirs.dirs.

#include "shell/StartFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <QByteArray>
#include <QTemporaryDir>

#include "QtTestEnvironment.h"

namespace {

namespace fs = std::filesystem;

// A folder counts as the system's when it lies in an installed tree or can't be written, and a
// trailing slash changes nothing. The missing folder is therefore the system's. The last row has
// /usr/bin in the middle of a path below the scratch folder and still belongs to the user, so the
// tree must match from the start of the path.
TEST(StartFolderTest, FoldersOfInstalledTreesAreTheSystemsWritableOnesTheUsers) {
  QTemporaryDir scratch;
  ASSERT_TRUE(scratch.isValid());
  const std::string own = scratch.path().toStdString();
  fs::create_directories(own + "/usr/bin");

  struct Row {
    std::string folder;
    bool system;
  };
  for (const Row& row :
       {Row{"/usr/bin", true}, Row{"/usr/bin/", true}, Row{"/usr/local/bin/", true},
        Row{"/opt/titlepage/bin", true}, Row{"/bin", true}, Row{own + "/no such folder", true},
        Row{own, false}, Row{own + "/usr/bin/", false}}) {
    EXPECT_EQ(shell::IsSystemFolder(row.folder), row.system) << row.folder;
  }
}

TEST(StartFolderTest, AFolderTheUserCannotWriteIsTheSystems) {
  // Permission bits don't stop root, so the locked folder would still count as writable.
  if (::geteuid() == 0) GTEST_SKIP() << "root writes every folder";
  QTemporaryDir scratch;
  ASSERT_TRUE(scratch.isValid());
  const fs::path locked = fs::path(scratch.path().toStdString()) / "locked";
  fs::create_directories(locked);
  // Read and execute without write: the folder can be listed and entered, and only the missing
  // write permission decides the result.
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_TRUE(shell::IsSystemFolder(locked.string()));
  fs::permissions(locked, fs::perms::owner_all);
}

// HOME and user-dirs.dirs (in the test's XDG_CONFIG_HOME) as a user's desktop leaves them.
class DocumentsFolderTest : public ::testing::Test {
 protected:
  // HOME is saved before it is replaced, as TearDown needs the old value. The stream is a
  // temporary that closes at the end of its statement, so the file is complete before a test reads
  // it. $HOME stands literally in the file, and the code under test has to expand it.
  void SetUp() override {
    ASSERT_TRUE(home_.isValid());
    saved_home_ = qgetenv("HOME");
    qputenv("HOME", home_.path().toUtf8());
    user_dirs_ = testing_qt::ConfigFolder().toStdString() + "/user-dirs.dirs";
    std::ofstream(user_dirs_) << "# written by xdg-user-dirs-update\n"
                              << "XDG_DESKTOP_DIR=\"$HOME/Рабочий стол\"\n"
                              << "XDG_DOCUMENTS_DIR=\"$HOME/Документы\"\n";
  }
  void TearDown() override {
    fs::remove(user_dirs_);
    qputenv("HOME", saved_home_);
  }

  std::string Home() const { return home_.path().toStdString(); }

 private:
  QTemporaryDir home_;
  QByteArray saved_home_;
  std::string user_dirs_;
};

TEST_F(DocumentsFolderTest, ProgramInASystemFolderStartsInTheDocumentsFolder) {
  fs::create_directories(Home() + "/Документы");
  EXPECT_EQ(shell::FirstOpenDir("/usr/bin/"), Home() + "/Документы/");
}

// The user-dirs.dirs entry still names Документы, but this test doesn't create the folder, so the
// result falls back to HOME with a slash added.
TEST_F(DocumentsFolderTest, DocumentsFolderThatIsMissingGivesTheHomeFolder) {
  EXPECT_EQ(shell::FirstOpenDir("/usr/bin/"), Home() + "/");
}

// The documents folder exists here as well, which shows that the program's own folder takes
// precedence over it.
TEST_F(DocumentsFolderTest, ProgramInTheUsersOwnFolderStartsThere) {
  fs::create_directories(Home() + "/Документы");
  fs::create_directories(Home() + "/titlepage/bin");
  EXPECT_EQ(shell::FirstOpenDir(Home() + "/titlepage/bin/"), Home() + "/titlepage/bin/");
}

}  // namespace
