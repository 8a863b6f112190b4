/*
 * Runs Show and Set against a fake Word and checks four results: the exit code, the text or JSON
 * on the two streams, the properties left in the fake document, and the log of calls the fake
 * received. The fixture writes a short real file only so that the path exists; the document's
 * content is registered in the fake under the same path. A case may replace that content with
 * PutFile or arrange an error with Fail, and must do so before it runs the command. Arguments go
 * to Set as plain strings, so no process is started.
 */
#include "cli/Commands.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <stdlib.h>

#include <gtest/gtest.h>

#include "FakeWord.h"
#include "ScratchFolder.h"
#include "cli/Batch.h"

namespace cli {
namespace {

class CommandsTest : public testing::Test {
 protected:
  void SetUp() override {
    path_ = (folder_ / "d.docx").string();
    std::ofstream(path_) << "stand-in";  // the existence test needs a real file
    world_ = fake::FakeWord::Create();
    // студ-ф is named by a field but is not stored. The spaces around 3 matter: a later case
    // expects Set to store the value without them.
    world_->PutFile(path_, {{{"тема", std::string("Старая тема")}, {"уч-ном", std::string(" 3 ")}},
                            {"тема", "студ-ф"}});
  }

  // Renders the value as text, so that whatever type is stored compares with a plain string. An
  // absent name gives a marker that shows up in the failed comparison. The local keeps the content
  // alive while the loop runs over it.
  std::string Stored(std::string_view key) const {
    const fake::DocumentContent content = world_->FileContent(path_).value();
    for (const auto& [name, value] : content.properties) {
      if (name == key) return word::RenderAsText(value);
    }
    return "<missing>";
  }

  // A fixed 2026 keeps the expected values the same whenever the tests run.
  props::PropertyTable table_ = props::BuildPropertyTable([] { return 2026; });
  // ctest runs each case in its own process, side by side: every case has its own folder.
  test_support::ScratchFolder scratch_{"cli-commands-test", TITLEPAGE_BINARY_DIR};
  // Read from scratch_, so it must stay declared after it: members are built in declaration order.
  std::filesystem::path folder_ = scratch_.path();
  std::string path_;
  std::shared_ptr<fake::FakeWord> world_;
  std::ostringstream out_;
  std::ostringstream err_;
};

TEST_F(CommandsTest, ShowPrintsStoredValuesAndDefaultsWithoutWriting) {
  EXPECT_EQ(Show(*world_, table_, path_, CommonOptions{Output::kText}, out_, err_), kExitOk);
  const std::string text = out_.str();
  EXPECT_NE(text.find("тема: Старая тема\n"), std::string::npos) << text;
  // студ is not among the two stored properties, so its default is printed and marked as such.
  EXPECT_NE(text.find("студ: Студент Имя Отчество  (нет в документе, по умолчанию)\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(world_->FileContent(path_)->properties.size(), 2u);
  // The search is by substring, so Save also matches SaveAs and Add matches AddCustomProperty.
  for (const std::string& call : world_->Log()) {
    EXPECT_EQ(call.find("Save"), std::string::npos) << call;
    EXPECT_EQ(call.find("Add"), std::string::npos) << call;
  }
  EXPECT_TRUE(err_.str().empty());
}

TEST_F(CommandsTest, ShowAsJsonEscapesAndMarksWhatIsStored) {
  // Replaces the content from SetUp. The line break and the quotes must be escaped in the output,
  // and parsing it back must return them unchanged.
  world_->PutFile(path_, {{{"тема", std::string("Строка 1\r\nСтрока \"2\"")}}, {}});
  EXPECT_EQ(Show(*world_, table_, path_, CommonOptions{Output::kJson}, out_, err_), kExitOk);
  const Json shown = Json::parse(out_.str());
  EXPECT_EQ(shown["file"], path_);
  EXPECT_EQ(shown["ok"], true);
  // The checks below index this array, so a wrong size has to stop the test here.
  ASSERT_EQ(shown["properties"].size(), 30u);
  EXPECT_EQ(shown["properties"][1],
            (Json{{"key", "тема"}, {"value", "Строка 1\r\nСтрока \"2\""}, {"stored", true}}));
  // The order is the table's, not the document's: код comes first although only тема is stored.
  EXPECT_EQ(shown["properties"][0],
            (Json{{"key", "код"}, {"value", "КЕДР.090000.001ПЗ"}, {"stored", false}}));
}

TEST_F(CommandsTest, SetStoresAllThirtyAndSaves) {
  // Two arguments lead to thirty stored properties, because Set writes the whole table: given
  // values, loaded ones such as тема, and derived ones.
  EXPECT_EQ(Set(*world_, table_, path_, {"студ=иванов иван иванович", "уч-ном=7"},
                CommonOptions{Output::kText}, out_, err_),
            kExitOk)
      << err_.str();
  EXPECT_EQ(world_->FileContent(path_)->properties.size(), 30u);
  EXPECT_EQ(Stored("студ"), "Иванов Иван Иванович");
  // Derived from студ: "иванов иван иванович" is capitalised and its first word becomes the
  // surname.
  EXPECT_EQ(Stored("студ-ф"), "Иванов");
  EXPECT_EQ(Stored("тема"), "Старая тема");
  EXPECT_EQ(Stored("уч-ном"), "7");
  // The 7 given for уч-ном appears in the code padded to three digits, 007.
  EXPECT_EQ(Stored("код"), "КЕДР.092100.007ПЗ");
  EXPECT_NE(out_.str().find("КЕДР.092100.007ПЗ"), std::string::npos);
  EXPECT_EQ(world_->Log().back(), "new#1.Quit()");
}

TEST_F(CommandsTest, SetKeepsLoadedValuesTrimmedAsTheWindowShowsThem) {
  // With no arguments Set still loads, trims and saves: " 3 " becomes 3, and the code gets 003.
  EXPECT_EQ(Set(*world_, table_, path_, {}, CommonOptions{Output::kText}, out_, err_), kExitOk);
  EXPECT_EQ(Stored("уч-ном"), "3");
  EXPECT_EQ(Stored("код"), "КЕДР.092100.003ПЗ");
}

struct BadArgumentCase {
  const char* rule;
  std::string argument;
  std::string message_part;
  // GoogleTest finds this through the argument's type and prints the rule in place of the row's
  // raw bytes.
  friend void PrintTo(const BadArgumentCase& row, std::ostream* out) { *out << row.rule; }
};

// WithParamInterface is used because CommandsTest already derives from testing::Test;
// TestWithParam would bring in a second copy of that base.
class BadArgumentTest : public CommandsTest, public testing::WithParamInterface<BadArgumentCase> {};

TEST_P(BadArgumentTest, IsRefusedBeforeTheDocumentIsTouched) {
  EXPECT_EQ(
      Set(*world_, table_, path_, {GetParam().argument}, CommonOptions{Output::kText}, out_, err_),
      kExitUsage);
  EXPECT_NE(err_.str().find(GetParam().message_part), std::string::npos) << err_.str();
  const std::string printed = err_.str();
  EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1);
  // An empty log shows that the argument is refused before any call to Word, even the one that
  // opens the document.
  EXPECT_TRUE(world_->Log().empty());
}

// The length rows lie just over their limits: 11 characters against 10, 101 against 100, three
// digits against two. Too many digits and a letter share one message. No name function is passed,
// so the test names end in the row's index, and the rule text tells the rows apart.
INSTANTIATE_TEST_SUITE_P(
    Rows, BadArgumentTest,
    testing::Values(
        BadArgumentCase{"the code is derived", "код=1", "неизвестный ключ «код»"},
        BadArgumentCase{"derived surnames are refused", "студ-ф=x", "неизвестный ключ «студ-ф»"},
        BadArgumentCase{"no equals sign", "студ", "«студ»: нет знака «=»"},
        BadArgumentCase{"a five-digit year", "уч-год=20210", "нужно не больше двух цифр"},
        BadArgumentCase{"letters in the number", "уч-ном=a", "нужно не больше двух цифр"},
        BadArgumentCase{"three digits in a year", "уч-год=123", "нужно не больше двух цифр"},
        BadArgumentCase{"a space in the group", "уч-груп=1 ПО", "нужно без пробелов"},
        BadArgumentCase{"a group of eleven characters", "уч-груп=АБВГДЕЖЗИКЛ",
                        "нужно не длиннее 10 символов"},
        BadArgumentCase{"a name of 101 characters", "рук=" + std::string(101, 'x'),
                        "нужно не длиннее 100 символов"}));

// A name that is none of the keys may be a property of the document's own: the document is
// read to tell, and nothing is written when it has none of that name either.
TEST_F(CommandsTest, AnUnknownNameListsTheAcceptedKeysAndWritesNothing) {
  // тема=Новая is a valid argument, yet it must not be written either: one unknown name refuses
  // the whole call.
  EXPECT_EQ(Set(*world_, table_, path_, {"тема=Новая", "автор=x"}, CommonOptions{Output::kText},
                out_, err_),
            kExitUsage);
  EXPECT_NE(err_.str().find("неизвестный ключ «автор», и в документе нет такого свойства; можно "
                            "задать: тема, студ, рук"),
            std::string::npos)
      << err_.str();
  const std::string printed = err_.str();
  EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1);
  // The log cannot be expected empty here, since the document was opened and read, so the write
  // calls are searched for by name. The bracket makes each match exact, which is why Save and
  // SaveAs are both listed.
  for (const std::string& call : world_->Log()) {
    for (const char* write : {".SetCustomProperty(", ".AddCustomProperty(", ".Save(", ".SaveAs("}) {
      EXPECT_EQ(call.find(write), std::string::npos) << call;
    }
  }
}

TEST_F(CommandsTest, AMissingFileIsOneLineAndUsageExit) {
  EXPECT_EQ(Set(*world_, table_, (folder_ / "none.docx").string(), {}, CommonOptions{Output::kText},
                out_, err_),
            kExitUsage);
  EXPECT_NE(err_.str().find("none.docx: файл не найден"), std::string::npos);
  EXPECT_EQ(Show(*world_, table_, (folder_ / "none.docx").string(), CommonOptions{Output::kText},
                 out_, err_),
            kExitUsage);
}

TEST_F(CommandsTest, AFailedSaveIsReportedAndExitsNonZero) {
  world_->Fail({"Save", {7009, "Недостаточно места на диске"}});
  // With JSON output the message still goes to err_ as text, while out_ gets an object with the
  // same number and description.
  EXPECT_EQ(Set(*world_, table_, path_, {}, CommonOptions{Output::kJson}, out_, err_), kExitFailed);
  EXPECT_NE(err_.str().find("Не удалось сохранить документ: 7009. Недостаточно места на диске"),
            std::string::npos)
      << err_.str();
  const Json failed = Json::parse(out_.str());
  EXPECT_EQ(failed["ok"], false);
  EXPECT_EQ(failed["error"]["number"], 7009);
  EXPECT_EQ(failed["error"]["description"], "Недостаточно места на диске");
}

TEST_F(CommandsTest, ASaveIsReportedOnlyOnceItsFolderIsOnDisk) {
  struct Row {
    const char* name;
    // What the syncer returns: 0 for success, otherwise an errno value.
    int sync_error;
    int exit_code;
    const char* said;
  };
  const Row rows[] = {
      {"the folder synced", 0, kExitOk, ": сохранено, код "},
      {"the folder's sync failed", EIO, kExitFailed, ": сохранено, но папка не записана на диск: "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Both rows share the fixture's streams, so the first row's output must be cleared before the
    // second is checked.
    out_.str("");
    err_.str("");
    std::vector<std::string> synced;
    // Stands in for the real folder sync, which lets the row choose the result and records each
    // folder it is asked for.
    const FolderSyncer syncer = [&](const std::string& folder) {
      synced.push_back(folder);
      return row.sync_error;
    };
    EXPECT_EQ(Set(*world_, table_, path_, {std::string("тема=") + row.name},
                  CommonOptions{Output::kText}, out_, err_, syncer),
              row.exit_code);
    // Exactly one sync is expected, and of the canonical path, so a symbolic link in the scratch
    // path does not upset the comparison.
    EXPECT_EQ(synced, std::vector<std::string>{std::filesystem::canonical(folder_).string()});
    // The streams are joined because a row does not say which of them carries its line.
    EXPECT_NE((out_.str() + err_.str()).find(path_ + row.said), std::string::npos)
        << out_.str() << err_.str();
    if (row.sync_error != 0) {
      EXPECT_EQ(out_.str().find("сохранено, код"), std::string::npos);
    }
  }
}

TEST_F(CommandsTest, AFileTheEngineCannotOpenIsReported) {
  world_->Fail({"DocumentsOpen", {7003, "Файл не является документом Word"}});
  // The file exists on disk, so the failure comes from opening it in Word and the exit code is
  // kExitFailed, not the kExitUsage of a missing file.
  EXPECT_EQ(Show(*world_, table_, path_, CommonOptions{Output::kText}, out_, err_), kExitFailed);
  EXPECT_NE(err_.str().find("Файл не является документом Word (ошибка 7003)"), std::string::npos);
  // Quit must follow a failed open too, or the application would be left running.
  EXPECT_EQ(world_->Log().back(), "new#1.Quit()");
}

}  // namespace
}  // namespace cli
