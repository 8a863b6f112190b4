// The per-user store on its own: where it writes and what a failed write leaves.

#include "shell/Settings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include "QtTestEnvironment.h"

namespace {

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { QFile::remove(testing_qt::SettingsFile()); }
  // Removing a file needs write permission on its folder, so the permissions come back first, in
  // case a test took them away.
  void TearDown() override {
    QFile::setPermissions(testing_qt::ConfigFolder(),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile::remove(testing_qt::SettingsFile());
  }
};

TEST_F(SettingsTest, WritesTheFolderUnderItsSectionAndKey) {
  auto store = shell::CreateUserSettings();
  // The semicolon, the spaces and the letters outside ASCII are deliberate: an INI file needs
  // quoting or escaping to carry them, and the folder must come back unchanged.
  const std::string folder = "/home/u/Диплом «2024»; копия/";
  ASSERT_TRUE(store->WriteOpenDir(folder));

  // A separate QSettings checks the section and key names, which a round trip through the store
  // alone would not reveal.
  QSettings file(testing_qt::SettingsFile(), QSettings::IniFormat);
  EXPECT_EQ(file.childGroups(), QStringList{QStringLiteral("ORBITMain")});
  EXPECT_EQ(file.value(QStringLiteral("ORBITMain/ORBITOpenDir")).toString().toStdString(), folder);
  EXPECT_EQ(store->ReadOpenDir("/fallback/"), folder);
}

TEST_F(SettingsTest, AFailedWriteReportsItAndLeavesTheStoredFolder) {
  auto store = shell::CreateUserSettings();
  ASSERT_TRUE(store->WriteOpenDir("/old/"));
  // The file cannot be replaced while a folder stands in for it.
  ASSERT_TRUE(QFile::remove(testing_qt::SettingsFile()));
  ASSERT_TRUE(QDir().mkpath(testing_qt::SettingsFile()));

  const word::Status written = store->WriteOpenDir("/new/");

  EXPECT_FALSE(written);
  // EXPECT_FALSE lets the test go on after a failure, so error() is read only when there is one.
  if (!written) {
    EXPECT_EQ(written.error().number, 8003);
  }
  EXPECT_TRUE(QFileInfo(testing_qt::SettingsFile()).isDir());
  // TearDown's QFile::remove cannot delete a folder, and one left here would block the writes of
  // later tests.
  QDir(testing_qt::SettingsFile()).removeRecursively();
}

}  // namespace
