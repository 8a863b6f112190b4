/*
 * Drives NewDocument with a fake Word that logs the calls made on it and keeps file contents
 * itself. Each test reads the result from up to three places: the returned SetOutcome, the content
 * the fake holds for the output path, and the call log. The log's order matters, since an instance
 * that was started must have Quit as its last entry, after a failure too.
 */
#include "cli/NewDocument.h"

#include <filesystem>
#include <fstream>
#include <ostream>

#include <stdlib.h>

#include <gtest/gtest.h>

#include "FakeWord.h"
#include "ScratchFolder.h"

namespace cli {
namespace {

// `new` over the fake Word: the template's document is saved under the new name through the
// interface, with replacing as the caller chose; a refusal keeps its exit code and message.
class NewDocumentTest : public testing::Test {
 protected:
  void SetUp() override {
    template_ = (folder_ / "t.dotx").string();
    out_ = (folder_ / "new.docx").string();
    std::ofstream(template_) << "stand-in";  // the existence test needs a real file
    world_ = fake::FakeWord::Create();
    // The same path is known on disk and to the fake, so the existence test and the opened
    // document concern one template.
    world_->PutFile(template_, {{{"тема", std::string("Тема шаблона")}}, {"тема"}});
  }

  // The two markers tell failures apart: "<no file>" means nothing was saved under out_,
  // "<missing>" that the saved document lacks the property.
  std::string Stored(std::string_view key) const {
    const auto content = world_->FileContent(out_);
    if (!content) return "<no file>";
    for (const auto& [name, value] : content->properties) {
      if (name == key) return word::RenderAsText(value);
    }
    return "<missing>";
  }
  // Matches a part of an entry, so callers leave out the instance: ".Quit()" would match
  // "new#1.Quit()". The closing parenthesis counts: ".SaveAs(path)" does not match an entry that
  // goes on with ", replace)".
  bool Logged(const std::string& call) const {
    for (const std::string& entry : world_->Log()) {
      if (entry.find(call) != std::string::npos) return true;
    }
    return false;
  }

  props::PropertyTable table_ = props::BuildPropertyTable([] { return 2026; });
  // ctest runs each case in its own process, side by side: every case has its own folder.
  test_support::ScratchFolder scratch_{"cli-new-test", TITLEPAGE_BINARY_DIR};
  // Must stay below scratch_: members are initialised in the order of declaration, and this one
  // reads scratch_.path().
  std::filesystem::path folder_ = scratch_.path();
  std::string template_;
  std::string out_;
  std::shared_ptr<fake::FakeWord> world_;
};

TEST_F(NewDocumentTest, SavesTheTemplatesDocumentUnderTheNewName) {
  // The 12 given for property 9 is expected as 012 inside the code, both in the outcome and in the
  // saved document.
  const SetOutcome made =
      NewDocument(*world_, table_, template_, out_, {{9, "12"}}, Overwrite::kNever);
  EXPECT_EQ(made.exit_code, kExitOk) << made.error;
  EXPECT_EQ(made.code, "КЕДР.092100.012ПЗ");
  EXPECT_EQ(Stored("тема"), "Тема шаблона");
  EXPECT_EQ(Stored("код"), "КЕДР.092100.012ПЗ");
  EXPECT_TRUE(Logged(".SaveAs(" + out_ + ")")) << "without replacing";
  EXPECT_FALSE(Logged(".Save()"));
  EXPECT_EQ(world_->Log().back(), "new#1.Quit()");
}

TEST_F(NewDocumentTest, ReplacesAnExistingFileOnlyWhenAsked) {
  // Written to disk only; the fake is never told of it, so the refusal has to come from looking at
  // the disk.
  std::ofstream(out_) << "older";
  const SetOutcome refused = NewDocument(*world_, table_, template_, out_, {}, Overwrite::kNever);
  EXPECT_EQ(refused.exit_code, kExitUsage);
  EXPECT_EQ(refused.error, out_ + ": файл уже существует (--force, чтобы заменить)");
  EXPECT_TRUE(world_->Log().empty()) << "refused before any instance is started";

  const SetOutcome forced = NewDocument(*world_, table_, template_, out_, {}, Overwrite::kReplace);
  EXPECT_EQ(forced.exit_code, kExitOk) << forced.error;
  EXPECT_TRUE(Logged(".SaveAs(" + out_ + ", replace)"));
}

TEST_F(NewDocumentTest, AFailedSaveAsIsReportedWithItsNumber) {
  // The expected message is built from the output path, this description and the number in
  // parentheses.
  world_->Fail({"SaveAs", word::Error{7008, "Документ «new.docx» открыт в другой программе."}});
  const SetOutcome failed = NewDocument(*world_, table_, template_, out_, {}, Overwrite::kReplace);
  EXPECT_EQ(failed.exit_code, kExitFailed);
  EXPECT_EQ(failed.error, out_ + ": Документ «new.docx» открыт в другой программе. (ошибка 7008)");
  EXPECT_FALSE(world_->FileContent(out_).has_value());
  EXPECT_EQ(world_->Log().back(), "new#1.Quit()");
}

TEST_F(NewDocumentTest, AMissingTemplateIsAUsageError) {
  // This path is neither on disk nor in the fake.
  const SetOutcome failed =
      NewDocument(*world_, table_, (folder_ / "нет.dotx").string(), out_, {}, Overwrite::kNever);
  EXPECT_EQ(failed.exit_code, kExitUsage);
  EXPECT_EQ(failed.error, (folder_ / "нет.dotx").string() + ": файл шаблона не найден");
}

}  // namespace
}  // namespace cli
