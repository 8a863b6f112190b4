// A template's new document handed over in the user's LibreOffice, as the window does it: the
// connection in template mode makes the document there, the fields are written unsaved, and
// the release shows it in a Writer window that stays when our side has ended. Xvfb stands for
// the desktop; a test profile stands for the user's.

#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "OfficeTestSupport.h"
#include "XSession.h"
#include "engine/EmbeddedProvider.h"
#include "office/OfficeProvider.h"
#include "props/DocProps.h"
#include "props/PropertyTable.h"
#include "props/StoreProps.h"
#include "word/BackendChoice.h"
#include "word/Connection.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const char* const kTitles[] = {"Untitled 1 - LibreOffice Writer",
                               "Без имени 1 — LibreOffice Writer",
                               "Без имени 1 - LibreOffice Writer"};

std::optional<e2e::WindowId> WriterWindow(const e2e::XSession& session) {
  for (const char* title : kTitles) {
    if (auto window = session.WaitForWindow(title, 1ms)) return window;
  }
  return std::nullopt;
}

bool WriterWindowShown(const e2e::XSession& session) { return WriterWindow(session).has_value(); }

bool WaitForWriterWindow(const e2e::XSession& session, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!WriterWindowShown(session)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

TEST(OfficeHandOverTest, TheNewDocumentAppearsInAWriterWindowAndStaysAfterWeQuit) {
  const std::unique_ptr<e2e::XSession> session = e2e::XSession::Start();
  ASSERT_NE(session, nullptr) << "Xvfb did not start";
  ::setenv("DISPLAY", session->Display().c_str(), 1);
  const fs::path scratch = office_test::ScratchFor("office-handover-test");
  const fs::path template_file = scratch / "Диплом.dotx";
  fs::copy_file(fs::path(TITLEPAGE_SOURCE_DIR) / "examples" / "diploma-template.dotx",
                template_file);
  const fs::path profile = scratch / "users-profile";

  std::vector<std::string> messages;
  props::PropertyTable table = props::BuildPropertyTable();
  {
    office::OfficeOptions options;
    options.user_profile = profile.string();
    options.cache_folder = office_test::TestCacheFolder().string();
    word::RouterSetup setup;
    setup.embedded = std::make_unique<engine::EmbeddedProvider>();
    setup.template_purpose = word::Purpose::kTemplateInWindow;
    setup.office_presence = office::Presence(options);
    setup.office_hand_over =
        std::make_unique<office::OfficeProvider>(options, office::OfficeRole::kHandOver);
    setup.office = std::make_unique<office::OfficeProvider>(options);
    const std::unique_ptr<word::Provider> provider = word::MakeRoutingProvider(std::move(setup));

    word::Connection::Hooks hooks;
    hooks.show_message = [&](word::MessageKind, std::string_view, std::string_view text) {
      messages.emplace_back(text);
    };
    hooks.load_and_show = [&](word::Document& document) -> word::Status {
      if (!props::LoadDocProps(&document, table)) return word::Fail(-1, "свойства не прочитаны");
      return {};
    };
    word::Connection connection(*provider, hooks);
    connection.TemplateMode = true;
    connection.ReadOpened(template_file.string(), template_file.filename().string());
    ASSERT_TRUE(messages.empty()) << messages.front();
    ASSERT_FALSE(connection.NoDocument);
    EXPECT_FALSE(WriterWindowShown(*session)) << "shown before the hand-over";

    props::FieldTexts fields = props::LoadedFields(table);
    fields[props::kFirstPersonIndex] = "сидоров алексей борисович";
    fields[props::kNumberIndex] = "3";
    const props::StoreReport report =
        props::StoreProps(connection.WordDoc.get(), table, fields, props::SaveMode::kLeaveUnsaved);
    EXPECT_TRUE(report.failed_keys.empty());
    EXPECT_GT(report.fields_updated, 0);
    auto student = connection.WordDoc->GetCustomProperty("студ-ф");
    ASSERT_TRUE(student);
    EXPECT_EQ(word::RenderAsText(*student), "Сидоров");

    connection.Disconnect();
    EXPECT_TRUE(messages.empty()) << messages.front();
    EXPECT_TRUE(WaitForWriterWindow(*session, 60s)) << "no Writer window with the new document";
  }
  // Our side has ended, and the calls that ended it returned only once LibreOffice had done
  // them: a window they closed would be gone now. It stays, LibreOffice paints it to the end
  // and still shows it then; nothing was saved.
  const auto window = WriterWindow(*session);
  ASSERT_TRUE(window) << "the Writer window closed with our side";
  EXPECT_TRUE(session->WaitUntilStill(*window, 30s)) << "the Writer window did not finish painting";
  EXPECT_TRUE(WriterWindowShown(*session)) << "the Writer window closed after our side ended";
  // For a person to look at: the title page with the new values.
  (void)session->Screenshot(*window, (scratch / "handed-over.png").string());
  const std::vector<int> office = office_test::ProcessesWith(profile.string());
  EXPECT_FALSE(office.empty());
  EXPECT_EQ(fs::directory_iterator(scratch) != fs::directory_iterator(), true);
  for (const auto& entry : fs::directory_iterator(scratch)) {
    EXPECT_NE(entry.path().extension(), ".docx") << entry.path() << " was written";
  }
  // The test's stand-in for the user's LibreOffice ends with the test, by its ids.
  for (const int pid : office) ::kill(pid, SIGKILL);
}

}  // namespace
