// Start-up and shutdown through Module1: the order of the steps, the start-up failure, the
// one persisted folder in the real per-user store (redirected by XDG_CONFIG_HOME).

#include "shell/Module1.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QWidget>

#include "QtTestEnvironment.h"
#include "shell/Settings.h"

namespace {

using Journal = std::vector<std::string>;

// Records what start-up and shutdown ask of the keyboard; "now" is the group a user sees.
class FakeKeyboard final : public shell::KeyboardLayout {
 public:
  FakeKeyboard(Journal& journal, std::optional<shell::KeyboardGroup> now)
      : journal_(journal), now_(now) {}

  word::Result<shell::KeyboardGroup> Current() override {
    journal_.push_back(Describe("keyboard remembered"));
    if (!now_) return word::Fail(1, "нет раскладок");
    return *now_;
  }
  word::Status SwitchToRussian() override {
    journal_.push_back(Describe("keyboard switched to Russian"));
    now_ = kRussian;
    return {};
  }
  word::Status Activate(shell::KeyboardGroup group) override {
    journal_.push_back("keyboard set to " + std::to_string(group));
    now_ = group;
    return {};
  }

  static constexpr shell::KeyboardGroup kRussian = 1;
  // Set by the test: the window whose state the journal notes with each keyboard step.
  QWidget* watched = nullptr;

 private:
  std::string Describe(const std::string& step) const {
    if (watched == nullptr) return step + " (no window)";
    return step + (watched->isVisible() ? " (window shown as \"" : " (window hidden as \"") +
           watched->windowTitle().toStdString() + "\")";
  }

  Journal& journal_;
  std::optional<shell::KeyboardGroup> now_;
};

// The real per-user store, with each call noted in the journal.
class JournaledSettings final : public shell::SettingsStore {
 public:
  explicit JournaledSettings(Journal& journal)
      : journal_(journal), store_(shell::CreateUserSettings()) {}

  word::Result<std::string> ReadOpenDir(const std::string& when_nothing_stored) override {
    journal_.push_back("setting read");
    return store_->ReadOpenDir(when_nothing_stored);
  }
  word::Status WriteOpenDir(const std::string& open_dir) override {
    journal_.push_back("setting written: " + open_dir);
    return store_->WriteOpenDir(open_dir);
  }

 private:
  Journal& journal_;
  std::unique_ptr<shell::SettingsStore> store_;
};

struct ShownMessage {
  word::MessageKind kind;
  std::string caption;
  std::string text;
};

// The settings file as a user's editor would write it, or no file at all.
void WriteSettingsFile(const std::optional<std::string>& ini_text) {
  QFile::remove(testing_qt::SettingsFile());
  if (!ini_text) return;
  QFile file(testing_qt::SettingsFile());
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(ini_text->data(), static_cast<qint64>(ini_text->size()));
}

// What the file holds under ORBITMain/ORBITOpenDir, read independently of the program.
std::optional<std::string> StoredOpenDir() {
  if (!QFile::exists(testing_qt::SettingsFile())) return std::nullopt;
  QSettings file(testing_qt::SettingsFile(), QSettings::IniFormat);
  const QVariant value = file.value(QStringLiteral("ORBITMain/ORBITOpenDir"));
  if (!value.isValid()) return std::nullopt;
  return value.toString().toStdString();
}

class Module1Test : public ::testing::Test {
 protected:
  void SetUp() override { WriteSettingsFile(std::nullopt); }
  void TearDown() override { QFile::remove(testing_qt::SettingsFile()); }

  // A Module1 over the fakes, its program folder program_folder (nullopt: not found).
  std::unique_ptr<shell::Module1> MakeModule(std::optional<std::string> program_folder,
                                             std::optional<shell::KeyboardGroup> keyboard_now = 0) {
    shell::Services services;
    services.ProgramFolder = [program_folder]() -> word::Result<std::string> {
      if (!program_folder) return word::Fail(8001, "нет папки");
      return *program_folder;
    };
    services.FirstOpenDir = first_open_dir;
    services.Settings = std::make_unique<JournaledSettings>(journal);
    auto keyboard_fake = std::make_unique<FakeKeyboard>(journal, keyboard_now);
    keyboard = keyboard_fake.get();
    services.Keyboard = std::move(keyboard_fake);
    services.ShowMessage = [this](word::MessageKind kind, std::string_view caption,
                                  std::string_view text) {
      messages.push_back({kind, std::string(caption), std::string(text)});
    };
    services.Year = [] { return 2024; };
    return std::make_unique<shell::Module1>(std::move(services));
  }

  // A factory for a plain window; it notes what the context held when it was called.
  shell::Module1::WindowFactory Factory() {
    return [this](shell::AppContext& context, shell::Module1::UnloadHandler unload) {
      journal.push_back("window created, OpenDir \"" + context.Paths.OpenDir + "\", " +
                        std::to_string(context.Props.PropNames.size()) + " property names");
      unload_ = std::move(unload);
      auto window = std::make_unique<QWidget>();
      window->setWindowTitle(QStringLiteral("2015 TaLiK FERNO"));
      keyboard->watched = window.get();
      return window;
    };
  }

  // What the main window's unload does: the handler Main gave it.
  void UnloadWindow() { unload_(); }

  Journal journal;
  std::vector<ShownMessage> messages;
  FakeKeyboard* keyboard = nullptr;
  // Set by a test before MakeModule: the first folder in place of the program folder.
  std::function<std::string(const std::string&)> first_open_dir;

 private:
  shell::Module1::UnloadHandler unload_;
};

TEST_F(Module1Test, StartUpRunsItsStepsInOrder) {
  WriteSettingsFile("[ORBITMain]\nORBITOpenDir=/home/student/Дипломы/\n");
  auto module = MakeModule("/opt/titlepage/bin");

  ASSERT_TRUE(module->Main(Factory()));

  EXPECT_EQ(QCoreApplication::applicationName(), QStringLiteral("2017 TaLiK FERNO"));
  EXPECT_EQ(journal, (Journal{
                         "setting read",
                         "window created, OpenDir \"/home/student/Дипломы/\", 30 property names",
                         "keyboard remembered (window shown as \"2017 TaLiK FERNO\")",
                         "keyboard switched to Russian (window shown as \"2017 TaLiK FERNO\")",
                     }));
  EXPECT_EQ(module->Context().Paths.AppPath, "/opt/titlepage/bin/");
  EXPECT_EQ(module->Context().PrevKeyboardLayout, 0);
  EXPECT_EQ(module->Context().Props.PropDefaults.size(), 30u);
  EXPECT_TRUE(messages.empty());
}

struct StoredFolderCase {
  const char* name;
  std::optional<std::string> settings_file;  // nullopt: no file at all
  std::string program_folder;
  std::string expected_app_path;
  std::string expected_open_dir;
  friend void PrintTo(const StoredFolderCase& row, std::ostream* out) { *out << row.name; }
};

class StoredFolderTest : public Module1Test,
                         public ::testing::WithParamInterface<StoredFolderCase> {};

// The folder read at start is the one written back at shutdown when nothing opened a file.
TEST_P(StoredFolderTest, IsReadAsStoredAndWrittenBackAtShutdown) {
  const StoredFolderCase& row = GetParam();
  WriteSettingsFile(row.settings_file);
  auto module = MakeModule(row.program_folder);
  ASSERT_TRUE(module->Main(Factory()));

  EXPECT_EQ(module->Context().Paths.AppPath, row.expected_app_path);
  EXPECT_EQ(module->Context().Paths.OpenDir, row.expected_open_dir);

  UnloadWindow();
  EXPECT_EQ(StoredOpenDir(), row.expected_open_dir);
}

INSTANTIATE_TEST_SUITE_P(
    Module1, StoredFolderTest,
    ::testing::Values(
        StoredFolderCase{"FirstRunUsesAndStoresTheProgramFolder", std::nullopt, "/opt/tp",
                         "/opt/tp/", "/opt/tp/"},
        StoredFolderCase{"OtherSectionsAndKeysAreNotRead",
                         "[Other]\nORBITOpenDir=/wrong/\n[ORBITMain]\nOpenDir=/wrong/\n", "/opt/tp",
                         "/opt/tp/", "/opt/tp/"},
        StoredFolderCase{"StoredEmptyTextStaysEmpty", "[ORBITMain]\nORBITOpenDir=\n", "/opt/tp",
                         "/opt/tp/", ""},
        StoredFolderCase{"StoredFolderWithoutSlashIsUsedAsStored",
                         "[ORBITMain]\nORBITOpenDir=/home/u/Курсовые\n", "/opt/tp", "/opt/tp/",
                         "/home/u/Курсовые"},
        StoredFolderCase{"StoredFolderWithCommasAndQuotes",
                         "[ORBITMain]\nORBITOpenDir=\"/home/u/Дипломы, 2024 «ИС»/\"\n", "/opt/tp",
                         "/opt/tp/", "/home/u/Дипломы, 2024 «ИС»/"},
        StoredFolderCase{"ProgramAtTheRootGetsOneSlash", std::nullopt, "/", "/", "/"},
        StoredFolderCase{"ProgramFolderEndingInSlashKeepsIt", std::nullopt, "/opt/tp/", "/opt/tp/",
                         "/opt/tp/"}),
    [](const ::testing::TestParamInfo<StoredFolderCase>& row) { return row.param.name; });

// An installed program starts the dialog in the documents folder, but only while nothing is
// stored: a stored folder, the empty text included, wins.
TEST_F(Module1Test, FirstOpenFolderStandsInOnlyWhileNothingIsStored) {
  first_open_dir = [](const std::string& app_path) {
    return app_path == "/usr/bin/" ? "/home/u/Документы/" : app_path;
  };
  for (const auto& [settings_file, expected] :
       std::vector<std::pair<std::optional<std::string>, std::string>>{
           {std::nullopt, "/home/u/Документы/"},
           {"[ORBITMain]\nORBITOpenDir=/home/u/Курсовые/\n", "/home/u/Курсовые/"},
           {"[ORBITMain]\nORBITOpenDir=\n", ""}}) {
    WriteSettingsFile(settings_file);
    auto module = MakeModule("/usr/bin");
    ASSERT_TRUE(module->Main(Factory()));
    EXPECT_EQ(module->Context().Paths.AppPath, "/usr/bin/");
    EXPECT_EQ(module->Context().Paths.OpenDir, expected) << settings_file.value_or("(no file)");
    UnloadWindow();
    EXPECT_EQ(StoredOpenDir(), expected);
  }
}

TEST_F(Module1Test, ShutdownRestoresTheLayoutOfStartUpThenStoresTheFolder) {
  auto module = MakeModule("/opt/tp", /*keyboard_now=*/2);
  ASSERT_TRUE(module->Main(Factory()));
  module->Context().Paths.OpenDir = "/home/u/Новая папка/";
  ASSERT_TRUE(keyboard->Activate(0));  // the user switches layouts meanwhile
  journal.clear();

  UnloadWindow();
  UnloadWindow();  // a second unload changes nothing

  EXPECT_EQ(journal, (Journal{"keyboard set to 2", "setting written: /home/u/Новая папка/"}));
  EXPECT_EQ(StoredOpenDir(), "/home/u/Новая папка/");
}

TEST_F(Module1Test, LayoutThatCannotBeReadIsNotRestoredButTheFolderIsStored) {
  auto module = MakeModule("/opt/tp", /*keyboard_now=*/std::nullopt);
  ASSERT_TRUE(module->Main(Factory()));
  EXPECT_EQ(module->Context().PrevKeyboardLayout, std::nullopt);
  journal.clear();

  UnloadWindow();

  EXPECT_EQ(journal, (Journal{"setting written: /opt/tp/"}));
}

TEST_F(Module1Test, ReleasingALoadedWindowUnloadsIt) {
  auto module = MakeModule("/opt/tp");
  ASSERT_TRUE(module->Main([this](shell::AppContext&, shell::Module1::UnloadHandler unload) {
    // A window that runs the unload when it is closed, as the main window does.
    class ClosingWindow : public QWidget {
     public:
      explicit ClosingWindow(shell::Module1::UnloadHandler handler)
          : handler_(std::move(handler)) {}

     protected:
      void closeEvent(QCloseEvent*) override { handler_(); }

     private:
      shell::Module1::UnloadHandler handler_;
    };
    auto window = std::make_unique<ClosingWindow>(std::move(unload));
    keyboard->watched = window.get();
    return window;
  }));
  journal.clear();

  module.reset();

  EXPECT_EQ(journal, (Journal{"keyboard set to 0", "setting written: /opt/tp/"}));
}

TEST_F(Module1Test, FailureToFindTheProgramFolderEndsStartUp) {
  bool factory_called = false;
  auto module = MakeModule(std::nullopt);

  EXPECT_FALSE(module->Main([&](shell::AppContext&, shell::Module1::UnloadHandler) {
    factory_called = true;
    return std::make_unique<QWidget>();
  }));

  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].kind, word::MessageKind::kError);
  EXPECT_EQ(messages[0].caption, "2017 TaLiK FERNO");
  EXPECT_EQ(messages[0].text, "Ошибка при старте.\r\n\r\nнет папки");
  EXPECT_FALSE(factory_called);
  EXPECT_EQ(module->Window(), nullptr);
  EXPECT_TRUE(module->Context().Props.PropNames.empty());
  EXPECT_TRUE(journal.empty());  // no setting read, no keyboard step
  module.reset();
  EXPECT_FALSE(QFile::exists(testing_qt::SettingsFile()));  // nothing stored
}

struct BadSettingsRow {
  const char* name;
  // Puts the bad settings file in place; false when this run cannot make it (root reads
  // every file).
  std::function<bool()> make;
  const char* says;  // what the message says, besides the file's name
};

void PrintTo(const BadSettingsRow& row, std::ostream* out) { *out << row.name; }

class BadSettingsTest : public Module1Test, public ::testing::WithParamInterface<BadSettingsRow> {
 protected:
  void TearDown() override {
    QFile::setPermissions(testing_qt::SettingsFile(), QFile::ReadOwner | QFile::WriteOwner);
    QFile::remove(testing_qt::SettingsFile());
    QDir(testing_qt::SettingsFile()).removeRecursively();
    Module1Test::TearDown();
  }
};

// A settings file that cannot be read ends the start-up with a message that names the file
// and says what to do, instead of a bare «Ошибка при старте.».
TEST_P(BadSettingsTest, EndsStartUpNamingTheFileAndWhatToDo) {
  if (!GetParam().make()) GTEST_SKIP() << "root reads a file of mode 0000";
  auto module = MakeModule("/opt/tp");

  EXPECT_FALSE(module->Main(Factory()));

  ASSERT_EQ(messages.size(), 1u);
  const std::string& text = messages[0].text;
  EXPECT_TRUE(text.starts_with("Ошибка при старте.\r\n\r\n")) << text;
  EXPECT_NE(text.find("«" + testing_qt::SettingsFile().toStdString() + "»"), std::string::npos)
      << text;
  EXPECT_NE(text.find(GetParam().says), std::string::npos) << text;
  EXPECT_NE(text.find("запишет новый файл настроек"), std::string::npos) << text;
  EXPECT_EQ(journal, (Journal{"setting read"}));
  module.reset();
  EXPECT_EQ(journal, (Journal{"setting read"}));
}

INSTANTIATE_TEST_SUITE_P(
    Module1, BadSettingsTest,
    ::testing::Values(BadSettingsRow{"AFolderInItsPlace",
                                     [] { return QDir().mkpath(testing_qt::SettingsFile()); },
                                     "это не обычный файл"},
                      BadSettingsRow{"CutOffInItsSectionName",
                                     [] {
                                       QFile file(testing_qt::SettingsFile());
                                       if (!file.open(QIODevice::WriteOnly)) return false;
                                       file.write("[ORBITMain\n");
                                       return true;
                                     },
                                     "повреждён"},
                      BadSettingsRow{"NotReadableByTheUser",
                                     [] {
                                       QFile file(testing_qt::SettingsFile());
                                       if (!file.open(QIODevice::WriteOnly)) return false;
                                       file.write("[ORBITMain]\nORBITOpenDir=/x/\n");
                                       file.close();
                                       file.setPermissions({});
                                       return ::geteuid() != 0;
                                     },
                                     "нет права его читать"}),
    [](const ::testing::TestParamInfo<BadSettingsRow>& row) { return row.param.name; });

}  // namespace
