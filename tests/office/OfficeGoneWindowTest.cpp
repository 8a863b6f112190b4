// The window with a .doc served by a private LibreOffice, which dies (killed by its pid) while
// the document is shown: the window says so once, lets the document go without offering a
// save that can only fail, and the next Open starts a fresh LibreOffice. Qt's offscreen
// platform, the real LibreOffice.

#include <signal.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QApplication>
#include <QtTest/QTest>

#include "OfficeTestSupport.h"
#include "app/Controller.h"
#include "office/OfficeProvider.h"
#include "props/PropertyTable.h"
#include "ui/Form1/Form1.h"

namespace {

namespace fs = std::filesystem;

constexpr char kGone[] = "LibreOffice завершился; откройте документ снова";

// The private LibreOffice serving the window's document; 0 when none does.
int ServingPid(app::Controller& controller) {
  if (!controller.connection().WordApp) return 0;
  const auto info = office::PrivateInstanceOf(*controller.connection().WordApp);
  return info ? info->pid : 0;
}

struct AfterDeath {
  const char* name;
  const char* rule;
  // What the user does once LibreOffice is gone; the result is not what the test looks at.
  void (*act)(app::Controller& controller, ui::Form1& form);
};

const AfterDeath kAfterDeath[] = {
    {"Save", "«Сохранить» says it once",
     [](app::Controller& controller, ui::Form1& form) { (void)controller.StoreProps(form); }},
    {"Leave", "leaving the edited document says it once, without the unsaved-edits question",
     [](app::Controller& controller, ui::Form1& form) { (void)controller.ConfirmLeave(form); }},
};

void PrintTo(const AfterDeath& row, std::ostream* out) { *out << row.name; }

class OfficeGoneWindowTest : public testing::TestWithParam<AfterDeath> {};

TEST_P(OfficeGoneWindowTest, TheWindowSaysSoOnceDropsTheDocumentAndOpensAfresh) {
  const fs::path scratch = office_test::ScratchFor("office-gone-window");
  const fs::path docx = scratch / "source.docx";
  fs::copy_file(fs::path(TITLEPAGE_SOURCE_DIR) / "examples" / "diploma.docx", docx);
  const fs::path doc = scratch / "Петров.doc";
  office::OfficeOptions options;
  options.cache_folder = (scratch / "cache").string();
  {
    office::OfficeProvider provider(options);
    const word::ApplicationPtr application = provider.CreateInstance();
    auto opened = application->DocumentsOpen(docx.string());
    ASSERT_TRUE(opened) << opened.error().description;
    ASSERT_TRUE((*opened)->SaveAs(doc.string(), word::Replace::kNo));
    ASSERT_TRUE(application->Quit());
  }
  const std::string before = office_test::Slurp(doc);

  shell::AppContext context;
  context.Paths.AppPath = scratch.string() + "/";
  context.Props = props::BuildPropertyTable([] { return 2026; });
  std::vector<std::string> messages;
  int questions = 0;
  app::Controller controller(context, std::make_shared<office::OfficeProvider>(options),
                             [&](word::MessageKind, std::string_view, std::string_view text) {
                               messages.emplace_back(text);
                             });
  controller.SetQuestionSink([&](std::string_view, std::string_view) {
    ++questions;
    return shell::Answer::kYes;
  });
  ui::Form1 form;
  controller.Attach(form);
  form.show();
  const word::FileChoice choice{doc.string(), doc.filename().string(), scratch.string()};
  controller.OpenChosen(form, choice);
  ASSERT_TRUE(controller.connection().WordDoc) << (messages.empty() ? "" : messages.back());
  const int first = ServingPid(controller);
  ASSERT_GT(first, 0);
  form.SetFieldText(9, QStringLiteral("12"));  // an edit not yet saved

  ASSERT_EQ(::kill(-first, SIGKILL), 0);
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return office_test::LiveProcessesInGroup(first).empty(); }, 20000));
  SCOPED_TRACE(GetParam().rule);
  GetParam().act(controller, form);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages.front(), kGone);
  EXPECT_EQ(questions, 0);
  EXPECT_FALSE(controller.connection().WordDoc);
  // Nothing more is said or asked about the document that is gone.
  (void)controller.StoreProps(form);
  EXPECT_TRUE(controller.ConfirmLeave(form));
  EXPECT_EQ(messages.size(), 1u);
  EXPECT_EQ(questions, 0);
  EXPECT_EQ(office_test::Slurp(doc), before);

  // The next Open gets a LibreOffice of its own, and the document reads as it was.
  controller.OpenChosen(form, choice);
  ASSERT_TRUE(controller.connection().WordDoc) << messages.back();
  const int second = ServingPid(controller);
  EXPECT_GT(second, 0);
  EXPECT_NE(second, first);
  EXPECT_EQ(form.FieldText(9).toStdString(), "7");
  EXPECT_EQ(messages.size(), 1u);
  controller.Disconnect(form);
  EXPECT_TRUE(office_test::ProcessesWith((scratch / "cache").string()).empty());
}

INSTANTIATE_TEST_SUITE_P(AfterLibreOfficeDied, OfficeGoneWindowTest, testing::ValuesIn(kAfterDeath),
                         [](const testing::TestParamInfo<AfterDeath>& row) {
                           return std::string(row.param.name);
                         });

}  // namespace
