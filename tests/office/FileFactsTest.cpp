// What the programs learn about a file before a backend is chosen, without LibreOffice and
// without the office module: the format by the first bytes (the name only when there are not
// enough of them), whether a lock beside the file is this user's LibreOffice lock, and
// whether soffice is installed where the options look.

#include "office/FileFacts.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "io/LockFile.h"

namespace {

namespace fs = std::filesystem;

class FileFactsTest : public testing::Test {
 protected:
  void SetUp() override {
    folder_ =
        fs::temp_directory_path() / ("titlepage-file-facts-" + std::to_string(::getpid()) + "-" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path Write(const std::string& name, const std::string& bytes) {
    const fs::path path = folder_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  fs::path folder_;
};

TEST_F(FileFactsTest, TheFormatComesFromTheFirstBytesAndFromTheNameOnlyWithoutThem) {
  const std::string compound("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 and more", 17);
  struct Case {
    const char* name;
    std::optional<std::string> bytes;  // nullopt: no such file
    word::FileFormat format;
  };
  const Case cases[] = {
      {"named-package.docx", compound, word::FileFormat::kLegacy},
      {"named-legacy.doc", std::string("PK\x03\x04 zip entries", 16), word::FileFormat::kPackage},
      {"plain.doc", std::string("just some text"), word::FileFormat::kOther},
      {"almost-compound.doc", compound.substr(0, 7) + "X", word::FileFormat::kOther},
      {"short.DOC", std::string("abc"), word::FileFormat::kLegacy},
      {"short.Dot", std::string(""), word::FileFormat::kLegacy},
      {"short.docx", std::string("PK"), word::FileFormat::kPackage},
      {"missing.doc", std::nullopt, word::FileFormat::kLegacy},
      {"missing.docx", std::nullopt, word::FileFormat::kPackage},
      {"no-extension", std::nullopt, word::FileFormat::kPackage},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.name);
    const fs::path path = item.bytes ? Write(item.name, *item.bytes) : folder_ / item.name;
    EXPECT_EQ(office::FormatOfFile(path.string()), item.format);
  }
  // A FIFO is never opened for reading (nothing would ever write to it): its name decides.
  const fs::path fifo = folder_ / "pipe.doc";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(office::FormatOfFile(fifo.string()), word::FileFormat::kLegacy);
}

TEST_F(FileFactsTest, OnlyALockOfThisUserOnThisHostNamesItsProfile) {
  const engine::LockOwner me = engine::LockOwner::Current();
  const std::string profile = "file:///home/someone/.config/libreoffice/4";
  const fs::path document = Write("diploma.docx", "PK\x03\x04");
  const fs::path lock = engine::LockFilePath(document.string());
  EXPECT_EQ(office::ProfileOfOwnLock(document.string()), std::nullopt);

  struct Case {
    const char* what;
    std::string login;
    std::string host;
    std::optional<std::string> profile;
  };
  const Case cases[] = {
      {"this user here", me.login, me.host, profile},
      {"another user", me.login + "x", me.host, std::nullopt},
      {"another host", me.login, me.host + "x", std::nullopt},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.what);
    Write(lock.filename().string(),
          "Имя," + item.login + "," + item.host + ",25.12.2026 12:00," + profile + ";");
    EXPECT_EQ(office::ProfileOfOwnLock(document.string()), item.profile);
  }
  Write(lock.filename().string(), "not a lock record");
  EXPECT_EQ(office::ProfileOfOwnLock(document.string()), std::nullopt);

  // A link in the lock's place is not followed, even to a lock of this user.
  const fs::path elsewhere =
      Write("elsewhere", "Имя," + me.login + "," + me.host + ",25.12.2026 12:00," + profile + ";");
  fs::remove(lock);
  fs::create_symlink(elsewhere, lock);
  EXPECT_EQ(office::ProfileOfOwnLock(document.string()), std::nullopt);
}

TEST_F(FileFactsTest, LibreOfficeIsPresentWhenAnExecutableSofficeIsInTheSearchPath) {
  const fs::path empty = folder_ / "empty";
  const fs::path plain = folder_ / "plain";
  const fs::path program = folder_ / "program";
  for (const fs::path& path : {empty, plain, program}) fs::create_directories(path);
  Write("plain/soffice", "#!/bin/sh\n");
  Write("program/soffice", "#!/bin/sh\n");
  fs::permissions(program / "soffice", fs::perms::owner_all);

  office::OfficeOptions options;
  options.search_path = {empty.string(), plain.string()};
  EXPECT_EQ(office::Presence(options), word::OfficePresence::kAbsent);
  options.search_path = {"", empty.string(), plain.string(), program.string() + "/"};
  EXPECT_EQ(office::Presence(options), word::OfficePresence::kInstalled);
  EXPECT_EQ(office::FindSoffice(options), program.string() + "/soffice");
}

}  // namespace
