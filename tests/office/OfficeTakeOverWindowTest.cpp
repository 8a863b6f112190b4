// The window with a .docx that the user's LibreOffice holds without edits: «Сохранить» has the
// engine write the file (the topic's \* Upper switch stays) and LibreOffice reload it in its
// own window, which then shows the new title page. Qt's offscreen platform, the real
// LibreOffice standing for the user's; the file read back by unzip and by another LibreOffice.

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QApplication>

#include "OfficeTestSupport.h"
#include "app/Controller.h"
#include "engine/EmbeddedProvider.h"
#include "office/FileFacts.h"
#include "office/OfficeProvider.h"
#include "props/PropertyTable.h"
#include "ui/Form1/Form1.h"
#include "word/BackendChoice.h"

namespace {

namespace fs = std::filesystem;
using office_test::RunProgram;

// The window's provider as the program makes it, with the test's LibreOffice as the user's.
std::shared_ptr<word::Provider> WindowProvider(const office::OfficeOptions& options) {
  word::RouterSetup setup;
  setup.embedded = std::make_unique<engine::EmbeddedProvider>(engine::EngineOptions{});
  engine::EngineOptions take_over;
  take_over.lock_use = engine::LockUse::kNone;
  setup.embedded_for_take_over = std::make_unique<engine::EmbeddedProvider>(take_over);
  setup.facts = [options](const std::string& path) { return office::FactsOfFile(path, options); };
  setup.is_refusal = office::IsEngineRefusal;
  setup.office_cannot_read = office::IsOfficeUnreadable;
  setup.office = std::make_unique<office::OfficeProvider>(options);
  return word::MakeRoutingProvider(std::move(setup));
}

TEST(OfficeTakeOverWindowTest, SaveWritesThePackageAndTheUsersLibreOfficeShowsIt) {
  const fs::path scratch = office_test::ScratchFor("office-takeover-window");
  const fs::path docx = scratch / "diploma.docx";
  fs::copy_file(fs::path(TITLEPAGE_SOURCE_DIR) / "examples" / "diploma.docx", docx);
  // A profile of this run's own: a LibreOffice killed by an earlier run may have left its
  // acceptor's pipe, whose name follows from the profile.
  const fs::path profile = scratch / ("users-profile-" + std::to_string(::getpid()));
  office_test::UsersOffice users(profile, {docx});
  // Asked before its single-instance pipe is up, a second soffice would start in its stead.
  const fs::path lock = scratch / (".~lock." + docx.filename().string() + "#");
  ASSERT_TRUE(office_test::WaitFor([&] { return fs::exists(lock); }, std::chrono::seconds(60)));
  office::OfficeOptions options;
  options.user_profile = profile.string();
  options.cache_folder = (scratch / "cache").string();
  ASSERT_TRUE(office_test::WaitFor(
      [&] {
        const word::ApplicationPtr running = office::OfficeProvider(options).RunningInstance();
        return running && running->Documents(docx.filename().string()).has_value();
      },
      std::chrono::seconds(60)));

  shell::AppContext context;
  context.Paths.AppPath = scratch.string() + "/";
  context.Props = props::BuildPropertyTable([] { return 2026; });
  std::vector<std::string> messages;
  app::Controller controller(context, WindowProvider(options),
                             [&](word::MessageKind, std::string_view, std::string_view text) {
                               messages.emplace_back(text);
                             });
  ui::Form1 form;
  controller.Attach(form);
  form.show();
  controller.OpenChosen(form, {docx.string(), docx.filename().string(), scratch.string()});
  ASSERT_TRUE(controller.connection().WordDoc) << (messages.empty() ? "" : messages.back());
  EXPECT_TRUE(controller.connection().DocWasOpen);
  EXPECT_EQ(form.FieldText(1).toStdString(), "Разработка информационной системы учёта заявок");
  form.SetFieldText(1, QStringLiteral("Учёт заявок на ремонт"));
  ASSERT_TRUE(controller.StoreProps(form)) << (messages.empty() ? "" : messages.back());
  EXPECT_TRUE(messages.empty()) << messages.front();

  const office_test::ProgramRun body =
      RunProgram({"/usr/bin/unzip", "-p", docx.string(), "word/document.xml"});
  EXPECT_NE(body.out.find("\\* Upper"), std::string::npos);
  EXPECT_NE(body.out.find("УЧЁТ ЗАЯВОК НА РЕМОНТ"), std::string::npos);
  const std::string text = office_test::RenderedText(docx, scratch / "render-profile");
  EXPECT_NE(text.find("УЧЁТ ЗАЯВОК НА РЕМОНТ"), std::string::npos) << text.substr(0, 2000);

  // LibreOffice's own model holds the new topic and nothing unsaved: it read the file anew.
  const word::ApplicationPtr running = office::OfficeProvider(options).RunningInstance();
  ASSERT_TRUE(running);
  auto shown = running->Documents(docx.filename().string());
  ASSERT_TRUE(shown) << shown.error().description;
  const auto topic = (*shown)->GetCustomProperty("тема");
  ASSERT_TRUE(topic) << topic.error().description;
  EXPECT_EQ(word::RenderAsText(*topic), "Учёт заявок на ремонт");
  const auto saved = (*shown)->Saved();
  ASSERT_TRUE(saved);
  EXPECT_TRUE(*saved);
  (void)running->Quit();

  // Closing the window leaves the document open in LibreOffice.
  controller.Disconnect(form);
  EXPECT_TRUE(users.Running());
  EXPECT_TRUE(fs::exists(lock));
}

}  // namespace
