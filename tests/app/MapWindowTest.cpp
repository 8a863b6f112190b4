// The main window on a department's template that a map describes: the fields show what the
// map reads back, «Сохранить» writes every mapped property and refreshes its fields, a message
// on open names the map; without a map, a template whose fields show none of the program's
// keys gets a message naming its own properties and `titlepage-cli map suggest`.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <QPushButton>
#include <QtTest/QTest>

#include "DepartmentTemplate.h"
#include "QtTestEnvironment.h"
#include "TestPackages.h"
#include "app/Controller.h"
#include "engine/EmbeddedProvider.h"
#include "maps/MapProvider.h"
#include "ui/Form1/Form1.h"

namespace {

namespace fs = std::filesystem;
using engine::testing::ReadEntry;

// Each test calls Start itself instead of relying on SetUp, because the map has to be in place or
// absent before the provider is built and the document opened. What the controller reports gathers
// in messages_, so the tests can check both the wording and the number of messages.
class MapWindowTest : public ::testing::Test {
 protected:
  void Start(bool with_map) {
    fs::create_directories(folder_.path() / "maps");
    if (with_map) {
      engine::testing::WriteFile(folder_ / "maps" / "кафедра.toml", maps::testing::TemplateMap());
    }
    maps::testing::WriteDepartmentTemplate(document_, /*as_template=*/false);
    context_.Paths.AppPath = folder_.path().string() + "/";
    context_.Props = props::BuildPropertyTable([] { return 2027; });
    // The map layer wraps the embedded engine and is handed over as a plain Provider, so the
    // controller is built the same way with and without a map; the maps folder exists in both
    // cases and is merely empty in the second.
    std::shared_ptr<word::Provider> provider =
        maps::WithMaps(std::make_unique<engine::EmbeddedProvider>(),
                       maps::MapSources{{(folder_ / "maps").string()}, nullptr});
    controller_ = std::make_unique<app::Controller>(
        context_, std::move(provider),
        [this](word::MessageKind, std::string_view, std::string_view text) {
          messages_.emplace_back(text);
        });
    form_ = std::make_unique<ui::Form1>();
    controller_->Attach(*form_);
    form_->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
    controller_->OpenChosen(
        *form_, {document_.string(), document_.filename().string(), folder_.path().string()});
  }

  // The form goes before the controller it is attached to. Doing it here also matters for
  // messages_: it is declared last and so destroyed first, and a message sent by either during its
  // destruction would otherwise reach a vector that is gone.
  void TearDown() override {
    form_.reset();
    controller_.reset();
  }

  std::string Field(int index) const { return form_->FieldText(index).toStdString(); }

  // Must stay ahead of document_, whose initializer uses it; members are built in the order of
  // declaration.
  engine::testing::TempFolder folder_;
  fs::path document_ = folder_ / "диплом.docx";
  shell::AppContext context_;
  std::unique_ptr<app::Controller> controller_;
  std::unique_ptr<ui::Form1> form_;
  std::vector<std::string> messages_;
};

TEST_F(MapWindowTest, FieldsReadAndSaveWritesThroughTheMap) {
  Start(/*with_map=*/true);
  EXPECT_EQ(Field(1), "Тема работы");
  EXPECT_EQ(Field(2), "Студентов Студент Студентович");
  EXPECT_EQ(Field(6), "Заведующий Заведующий Заведующевич");
  EXPECT_EQ(Field(8), "ИВТ-41");
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], "Поля документа читаются и записываются по карте свойств «" +
                              (folder_ / "maps" / "кафедра.toml").string() + "».");

  // Full names go in, in lower case, and short forms are stored: field 2 becomes «Иванов И. П.»
  // with the initials last, field 6 «А. И. Сидорова» with the initials first.
  form_->SetFieldText(1, QString::fromUtf8("Система учёта заявок"));
  form_->SetFieldText(2, QString::fromUtf8("иванов иван петрович"));
  form_->SetFieldText(6, QString::fromUtf8("сидорова анна ильинична"));
  form_->cmdSave()->click();
  EXPECT_EQ(messages_.size(), 1u) << messages_.back();
  EXPECT_EQ(Field(0).rfind("КЕДР.", 0), 0u) << "the code is computed as without a map";

  // A missing entry reads as empty text and fails the three searches below, so the absence check
  // after them cannot be the only one to answer for it.
  const std::string custom = ReadEntry(document_, "docProps/custom.xml").value_or("");
  for (const char* stored :
       {"<vt:lpwstr>Система учёта заявок</vt:lpwstr>", "<vt:lpwstr>Иванов И. П.</vt:lpwstr>",
        "<vt:lpwstr>А. И. Сидорова</vt:lpwstr>"}) {
    EXPECT_NE(custom.find(stored), std::string::npos) << stored;
  }
  EXPECT_EQ(custom.find("name=\"тема\""), std::string::npos) << "no key of ours added";
  // Every story that shows the student's short name shows the new one.
  for (const char* part : {"word/document.xml", "word/header5.xml", "word/header10.xml"}) {
    const std::string xml = ReadEntry(document_, part).value_or("");
    EXPECT_NE(xml.find("Иванов И. П."), std::string::npos) << part;
  }
}

TEST_F(MapWindowTest, WithoutAMapTheOwnPropertiesAreNamed) {
  Start(/*with_map=*/false);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_NE(messages_[0].find("не показывают ни одного свойства программы"), std::string::npos);
  EXPECT_NE(messages_[0].find("universityName, departmentName, thesisType"), std::string::npos)
      << messages_[0];
  // The path is expected in double quotes, which keep it one argument in a shell even with blanks
  // in it.
  EXPECT_NE(messages_[0].find("titlepage-cli map suggest \"" + document_.string() + "\""),
            std::string::npos)
      << messages_[0];
}

}  // namespace
