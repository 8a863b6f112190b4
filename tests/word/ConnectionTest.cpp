/*
 * Drives a Connection against a fake Word that records the calls made to it, so the tests can
 * check which instance is used, in what order, and what is released afterwards. ReadOpened
 * attaches a document by taking over an open one, opening the file or making a new document from a
 * template, and Disconnect then undoes only what the connection itself started. Hooks catch the
 * messages and the loading step, and can make loading fail. The later tests put the file choice in
 * front of this and check the path helpers on real files.
 */
#include "word/Connection.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "FakeWord.h"

namespace word {
namespace {

using Log = std::vector<std::string>;

// The hook receives string views, so the message is copied into strings that stay valid after the
// call.
struct Shown {
  MessageKind kind;
  std::string caption;
  std::string text;
};

class ConnectionTest : public testing::Test {
 protected:
  // Both files exist only in the fake world, and the file_exists hook asks that world, so these
  // tests need no files on disk. The load hook returns load_result_ at the time of the call, which
  // lets a test change the outcome after SetUp.
  void SetUp() override {
    world_ = fake::FakeWord::Create();
    world_->PutFile(kPath, {{{"тема", std::string("Тема")}}, {}});
    world_->PutFile(kOther, {});
    Connection::Hooks hooks;
    hooks.show_message = [this](MessageKind kind, std::string_view caption, std::string_view text) {
      shown_.push_back({kind, std::string(caption), std::string(text)});
    };
    hooks.load_and_show = [this](Document& document) -> Status {
      loaded_.push_back(document.FullName());
      return load_result_;
    };
    hooks.file_exists = [this](const std::string& path) {
      return world_->FileContent(path).has_value();
    };
    connection_ = std::make_unique<Connection>(*world_, hooks);
    EXPECT_TRUE(connection_->NoDocument) << "a new connection has no document";
  }

  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const Shown& message : shown_) texts.push_back(message.text);
    return texts;
  }

  static constexpr const char* kPath = "/home/student/diplom/Диплом.docx";
  // kPath and kOther end in this same title, so a lookup by title alone can't tell them apart.
  static constexpr const char* kTitle = "Диплом.docx";
  static constexpr const char* kOther = "/home/student/old/Диплом.docx";

  std::shared_ptr<fake::FakeWord> world_;
  std::unique_ptr<Connection> connection_;
  std::vector<Shown> shown_;
  std::vector<std::string> loaded_;
  Status load_result_;
};

TEST_F(ConnectionTest, NoneReleasesNothing) {
  connection_->Disconnect();
  EXPECT_TRUE(world_->Log().empty());
}

// With no running instance to ask, the connection creates its own, and so it owns both the
// document and the instance. Disconnect closes the document before it quits the instance, and then
// drops both pointers.
TEST_F(ConnectionTest, OpenedHereIsClosedAndItsInstanceQuits) {
  connection_->ReadOpened(kPath, kTitle);
  EXPECT_FALSE(connection_->NoDocument);
  EXPECT_FALSE(connection_->DocWasOpen);
  EXPECT_EQ(loaded_, Log{kPath});
  EXPECT_EQ(world_->Log(), (Log{"provider.RunningInstance()", "provider.CreateInstance(documents)",
                                std::string("new#1.DocumentsOpen(") + kPath + ")"}));
  world_->ClearLog();
  connection_->Disconnect();
  EXPECT_EQ(world_->Log(), (Log{"Диплом.docx@new#1.Close()", "new#1.Quit()"}));
  EXPECT_FALSE(connection_->WordApp);
  EXPECT_FALSE(connection_->WordDoc);
  EXPECT_TRUE(shown_.empty());
}

// The user's instance is asked for the document by title and already has it, so nothing is created
// or opened. DocWasOpen records this, and Disconnect then makes no call at all, leaving the user's
// window as it was.
TEST_F(ConnectionTest, TakenOverIsNeitherClosedNorQuit) {
  auto running = world_->StartRunningInstance();
  running->UserOpens(kPath, {});
  connection_->ReadOpened(kPath, kTitle);
  EXPECT_TRUE(connection_->DocWasOpen);
  EXPECT_FALSE(connection_->NoDocument);
  EXPECT_EQ(connection_->WordApp, running);
  EXPECT_EQ(world_->Log(), (Log{"provider.RunningInstance()", "running#1.Documents(Диплом.docx)"}));
  world_->ClearLog();
  connection_->Disconnect();
  EXPECT_TRUE(world_->Log().empty());
  EXPECT_EQ(running->OpenDocuments().size(), 1u);
  EXPECT_FALSE(running->HasQuit());
}

// Asking the running instance is the only call it gets. The document is opened in a new instance,
// and only that one is closed and quit.
TEST_F(ConnectionTest, ARunningInstanceWithoutTheFileIsLeftAloneAndANewOneOpensIt) {
  auto running = world_->StartRunningInstance();
  connection_->ReadOpened(kPath, kTitle);
  EXPECT_FALSE(connection_->DocWasOpen);
  EXPECT_NE(connection_->WordApp, running);
  connection_->Disconnect();
  EXPECT_EQ(world_->Log(), (Log{"provider.RunningInstance()", "running#1.Documents(Диплом.docx)",
                                "provider.CreateInstance(documents)",
                                std::string("new#1.DocumentsOpen(") + kPath + ")",
                                "Диплом.docx@new#1.Close()", "new#1.Quit()"}));
  EXPECT_FALSE(running->HasQuit());
}

// The title matches, but the full path is that of kOther. Taking that document over would load and
// change the wrong file, so the connection must open kPath itself.
TEST_F(ConnectionTest, ASameNamedDocumentFromAnotherFolderIsNotTakenOver) {
  auto running = world_->StartRunningInstance();
  auto foreign = running->UserOpens(kOther, {});
  connection_->ReadOpened(kPath, kTitle);
  EXPECT_FALSE(connection_->DocWasOpen);
  ASSERT_TRUE(connection_->WordDoc);
  EXPECT_EQ(connection_->WordDoc->FullName(), kPath);
  EXPECT_EQ(loaded_, Log{kPath});
  connection_->Disconnect();
  EXPECT_FALSE(foreign->Closed());
  EXPECT_FALSE(running->HasQuit());
}

// In template mode the running instance isn't even looked for: the log starts with CreateInstance,
// and DocumentsAdd replaces DocumentsOpen. The loaded name is Документ1 and not the template's
// path, since the new document has no file yet. On Disconnect the instance is made visible and
// neither closed nor quit, so the user keeps the document.
TEST_F(ConnectionTest, NewFromTemplateIsHandedOverVisibleAndStaysOpen) {
  connection_->TemplateMode = true;
  connection_->ReadOpened(kPath, kTitle);
  EXPECT_FALSE(connection_->NoDocument);
  EXPECT_EQ(loaded_, Log{"Документ1"});
  EXPECT_EQ(world_->Log(), (Log{"provider.CreateInstance(documents)",
                                std::string("new#1.DocumentsAdd(") + kPath + ")"}));
  world_->ClearLog();
  // Taken before Disconnect, because the instance has to be inspected after the connection has let
  // go of it.
  auto instance = world_->Created().front();
  connection_->Disconnect();
  EXPECT_EQ(world_->Log(), Log{"new#1.SetVisible(true)"});
  EXPECT_TRUE(instance->Visible());
  EXPECT_EQ(instance->OpenDocuments().size(), 1u);
  EXPECT_TRUE(connection_->TemplateMode);
}

// The failure is set up after ReadOpened, so that only the hand-over in Disconnect meets it. The
// message holds the error number, a line break and the error's own text.
TEST_F(ConnectionTest, AFailedHandOverIsReportedNotSwallowed) {
  connection_->TemplateMode = true;
  connection_->ReadOpened(kPath, kTitle);
  world_->Fail({"SetVisible", {7009, "Недостаточно места на диске"}});
  connection_->Disconnect();
  EXPECT_EQ(Texts(),
            Log{"Не удалось передать новый документ: 7009.\r\nНедостаточно места на диске"});
  EXPECT_EQ(shown_.front().kind, MessageKind::kError);
}

// A running instance that doesn't have the file is no substitute when none can be created. Exactly
// one message appears, so the failed creation isn't reported a second time as a failed opening.
TEST_F(ConnectionTest, NoInstanceAtAllShowsOnlyTheCreationMessage) {
  world_->RefuseToCreate();
  auto running = world_->StartRunningInstance();
  connection_->ReadOpened(kPath, kTitle);
  EXPECT_EQ(Texts(), Log{"Не удалось создать объект Word."});
  EXPECT_EQ(shown_.front().kind, MessageKind::kError);
  EXPECT_EQ(shown_.front().caption, "2017 TaLiK FERNO");
  EXPECT_TRUE(connection_->NoDocument);
  EXPECT_FALSE(connection_->WordApp);
  EXPECT_FALSE(running->HasQuit());
}

struct FirstStageCase {
  const char* rule;
  bool template_mode;
  std::string operation;
  friend void PrintTo(const FirstStageCase& row, std::ostream* out) { *out << row.rule; }
};

// Reuses the fixture of ConnectionTest and adds the parameter, so both ways of getting a document
// are held to the same outcome.
class FirstStageFailureTest : public ConnectionTest,
                              public testing::WithParamInterface<FirstStageCase> {};

// The instance was created before the operation failed, so it must be quit here, as Disconnect
// will find nothing to release. No document came into being, so loading is never reached and Quit
// is the last call in the log.
TEST_P(FirstStageFailureTest, ShowsTheCreationErrorAndQuitsTheInstanceStartedForIt) {
  connection_->TemplateMode = GetParam().template_mode;
  world_->Fail({GetParam().operation, {-5174, "Файл не открывается"}});
  connection_->ReadOpened(kPath, kTitle);
  EXPECT_EQ(Texts(), Log{"Возникла ошибка при создании документа: -5174.\r\nФайл не открывается"});
  EXPECT_TRUE(connection_->NoDocument);
  EXPECT_FALSE(connection_->WordApp);
  EXPECT_FALSE(connection_->WordDoc);
  EXPECT_EQ(world_->Log().back(), "new#1.Quit()");
  EXPECT_TRUE(loaded_.empty());
}

INSTANTIATE_TEST_SUITE_P(Rows, FirstStageFailureTest,
                         testing::Values(FirstStageCase{"open fails", false, "DocumentsOpen"},
                                         FirstStageCase{"add fails", true, "DocumentsAdd"}));

// Unlike a failure to open, an error while reading comes when the document is already attached.
// The connection therefore keeps it, with NoDocument false, and a later Disconnect still closes
// the document and quits the instance.
TEST_F(ConnectionTest, AReadingFailureKeepsTheConnectionAttached) {
  load_result_ = Fail(13, "Несоответствие типа");
  connection_->ReadOpened(kPath, kTitle);
  EXPECT_EQ(Texts(), Log{"Возникла ошибка при чтении документа: 13.\r\nНесоответствие типа"});
  EXPECT_FALSE(connection_->NoDocument);
  EXPECT_TRUE(connection_->WordDoc);
  world_->ClearLog();
  connection_->Disconnect();
  EXPECT_EQ(world_->Log(), (Log{"Диплом.docx@new#1.Close()", "new#1.Quit()"}));
}

// The file is checked before the provider is asked for anything, so the log stays empty and no
// instance is started in vain.
TEST_F(ConnectionTest, AMissingFileReturnsSilentlyWithoutDocument) {
  connection_->ReadOpened("/nowhere/x.docx", "x.docx");
  EXPECT_TRUE(connection_->NoDocument);
  EXPECT_TRUE(shown_.empty());
  EXPECT_TRUE(world_->Log().empty());
}

// Replaces the file dialog by choice_, where an empty optional means cancel, and records what the
// dialog was asked and what the two boxes were given.
class OpenTest : public ConnectionTest {
 protected:
  std::optional<FileChoice> Choose(bool template_mode, const std::string& init_dir) {
    asked_.emplace_back(template_mode, init_dir);
    return choice_;
  }
  void Open() {
    connection_->OpenDocumentOrTemplate(
        paths_, [this](bool mode, const std::string& dir) { return Choose(mode, dir); },
        [this](const std::string& folder, const std::string& file) {
          boxes_.emplace_back(folder, file);
        });
  }
  // The second value is OpenDir, where the dialog starts, and the first is used in its place when
  // OpenDir is empty. The last two, the current file and its title, are empty until a choice is
  // confirmed.
  Paths paths_{"/opt/titlepage/", "/home/student/", "", ""};
  std::optional<FileChoice> choice_;
  std::vector<std::pair<bool, std::string>> asked_;
  std::vector<std::pair<std::string, std::string>> boxes_;
};

// The boxes are emptied by one call with two empty strings. The attached document and the
// remembered folder stay, and Word gets no call.
TEST_F(OpenTest, CancelOnlyEmptiesTheTwoBoxes) {
  connection_->ReadOpened(kPath, kTitle);
  world_->ClearLog();
  Open();
  EXPECT_EQ(boxes_, (std::vector<std::pair<std::string, std::string>>{{"", ""}}));
  EXPECT_EQ(paths_.OpenDir, "/home/student/");
  EXPECT_TRUE(paths_.CurrentFile.empty());
  EXPECT_FALSE(connection_->NoDocument);
  EXPECT_TRUE(world_->Log().empty());
}

// The order is checked by position in the log: the old document is closed and its instance quit
// before anything is done for the new file. Both files share a title, so the full name at the end
// is what proves the switch.
TEST_F(OpenTest, AConfirmedChoiceReleasesTheOldConnectionThenAttachesTheNewFile) {
  connection_->ReadOpened(kOther, kTitle);
  world_->ClearLog();
  choice_ = FileChoice{kPath, kTitle, "/home/student/diplom/"};
  Open();
  ASSERT_EQ(asked_.size(), 1u);
  EXPECT_EQ(asked_[0], (std::pair<bool, std::string>{false, "/home/student/"}));
  EXPECT_EQ(paths_.OpenDir, "/home/student/diplom/");
  EXPECT_EQ(paths_.CurrentFile, kPath);
  EXPECT_EQ(paths_.CurrentFileTitle, kTitle);
  // Only the last call counts here, as the boxes may have been emptied before the choice.
  EXPECT_EQ(boxes_.back(), (std::pair<std::string, std::string>{"/home/student/diplom/", kTitle}));
  EXPECT_EQ(world_->Log()[0], "Диплом.docx@new#1.Close()");
  EXPECT_EQ(world_->Log()[1], "new#1.Quit()");
  EXPECT_EQ(connection_->WordDoc->FullName(), kPath);
}

// With OpenDir empty, the dialog starts in /opt/titlepage/. The chosen folder comes without a
// final slash and is stored with one, although no instance could be created afterwards.
TEST_F(OpenTest, TheFolderIsRememberedEvenWhenAttachingFails) {
  world_->RefuseToCreate();
  paths_.OpenDir.clear();
  choice_ = FileChoice{kPath, kTitle, "/home/student/diplom"};
  Open();
  EXPECT_EQ(asked_[0].second, "/opt/titlepage/");
  EXPECT_EQ(paths_.OpenDir, "/home/student/diplom/");
  EXPECT_TRUE(connection_->NoDocument);
}

// The old connection is released before the new file turns out to be missing, so the user ends up
// with no document and not with the previous one. The boxes still show what was chosen.
TEST_F(OpenTest, AFileDeletedAfterTheChoiceLeavesNoDocumentAndNoMessage) {
  connection_->ReadOpened(kPath, kTitle);
  choice_ = FileChoice{"/home/student/gone/x.docx", "x.docx", "/home/student/gone/"};
  Open();
  EXPECT_TRUE(connection_->NoDocument);
  EXPECT_FALSE(connection_->WordDoc);
  EXPECT_TRUE(shown_.empty());
  EXPECT_EQ(boxes_.back(), (std::pair<std::string, std::string>{"/home/student/gone/", "x.docx"}));
}

// A hidden file chosen in the dialog is passed over as before, but the user is told why.
TEST(PassedOverTest, AHiddenFileOrAFolderIsNotOpenedAndTheMessageSaysWhy) {
  // These files are real ones in the build folder, because hidden files and folders have to be
  // recognized on disk. Remains of an interrupted run are removed first.
  const auto folder = std::filesystem::path(TITLEPAGE_BINARY_DIR) / "connection-passed-over";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder / "папка.docx");
  std::ofstream(folder / ".черновик.docx") << "x";
  auto world = fake::FakeWord::Create();
  for (const auto& [name, why] : std::vector<std::pair<std::string, std::string>>{
           {".черновик.docx", "скрытый файл"}, {"папка.docx", "папка"}}) {
    SCOPED_TRACE(name);
    std::vector<std::string> shown;
    Connection::Hooks hooks;
    hooks.show_message = [&](MessageKind kind, std::string_view caption, std::string_view text) {
      EXPECT_EQ(kind, MessageKind::kError);
      EXPECT_EQ(caption, kApplicationTitle);
      shown.emplace_back(text);
    };
    Connection connection(*world, hooks);
    connection.ReadOpened((folder / name).string(), name);
    EXPECT_TRUE(connection.NoDocument);
    // An ASSERT, as the next lines read shown[0] and need exactly one message.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find(name), std::string::npos) << shown[0];
    EXPECT_NE(shown[0].find(why), std::string::npos) << shown[0];
  }
  // A missing file gives no reason.
  EXPECT_EQ(PassedOverReason((folder / "missing.docx").string()), "");
  std::filesystem::remove_all(folder);
}

// An empty path becomes the root folder "/", so callers must handle an empty folder beforehand if
// they mean something else by it. A path that already ends in a slash is returned unchanged.
TEST(PathsTest, AddSlashAppendsOneSlash) {
  EXPECT_EQ(AddSlash(""), "/");
  EXPECT_EQ(AddSlash("/home/a"), "/home/a/");
  EXPECT_EQ(AddSlash("/home/a/"), "/home/a/");
  EXPECT_EQ(AddSlash("/"), "/");
}

// A link to an ordinary file counts as one, while a name with a leading dot, a folder, a missing
// file and an empty path do not. The folder is cleared first because create_symlink throws when
// the link is already there.
TEST(PathsTest, OnlyOrdinaryVisibleFilesExist) {
  const auto folder = std::filesystem::path(TITLEPAGE_BINARY_DIR) / "connection-test-files";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder / "sub");
  std::ofstream(folder / "plain.docx") << "x";
  std::ofstream(folder / ".hidden.docx") << "x";
  std::filesystem::create_symlink(folder / "plain.docx", folder / "link.docx");
  EXPECT_TRUE(OrdinaryFileExists((folder / "plain.docx").string()));
  EXPECT_TRUE(OrdinaryFileExists((folder / "link.docx").string()));
  EXPECT_FALSE(OrdinaryFileExists((folder / ".hidden.docx").string()));
  EXPECT_FALSE(OrdinaryFileExists((folder / "sub").string()));
  EXPECT_FALSE(OrdinaryFileExists((folder / "missing.docx").string()));
  EXPECT_FALSE(OrdinaryFileExists(""));
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace word
