#include "orfo/SpellCheckRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "FakeWord.h"
#include "MessageLog.h"

namespace {

using orfo::SpellCheckModel;
using orfo_test::Information;
using Events = std::vector<std::string>;

// A window stand-in: records what the run does to it, and plays the user while it is shown.
class ScriptedDialog final : public orfo::SpellCheckDialog {
 public:
  ScriptedDialog(word::Provider& provider, word::MessageSink sink,
                 std::function<void(SpellCheckModel&)> user, Events& events)
      : model_(provider, std::move(sink)), user_(std::move(user)), events_(events) {
    events_.push_back("created");
  }
  // Logged from the destructor, so its place in the event list shows that the run lets go of the
  // dialog, and that it does so after CloseWindow.
  ~ScriptedDialog() override { events_.push_back("released"); }

  SpellCheckModel& Model() override { return model_; }
  // The text is logged as it arrives, before the model sees it, which is how the tests tell that
  // the run trims first: "  система учёта  " shows up as "Init(система учёта)".
  bool Init(std::string_view text) override {
    events_.push_back("Init(" + std::string(text) + ")");
    return model_.Init(text);
  }
  // The script runs to its end before this returns, as with a modal window the user has closed.
  // The check is needed because calling an empty std::function throws, and Run passes an empty one
  // by default.
  void ShowModal() override {
    events_.push_back("ShowModal");
    if (user_) user_(model_);
  }
  void CloseWindow() override { events_.push_back("CloseWindow"); }

 private:
  SpellCheckModel model_;
  std::function<void(SpellCheckModel&)> user_;
  // Must be a reference to the fixture's list: the dialog is destroyed inside the run, and
  // "released" is written during that destruction.
  Events& events_;
};

class SpellCheckRunTest : public ::testing::Test {
 protected:
  // "ab" is not among the accepted words but its one suggestion "xy" is, so a test can replace a
  // misspelt word by a correct one.
  SpellCheckRunTest() {
    word_->AcceptWords({"система", "учёта", "xy"});
    word_->SuggestFor("ab", {"xy"});
  }

  std::string Run(const std::string& text, std::function<void(SpellCheckModel&)> user = {}) {
    return orfo::RunSpellCheck(text, messages_.Sink(), [&, user] {
      return std::make_unique<ScriptedDialog>(*word_, messages_.Sink(), user, events_);
    });
  }
  // Looks for the exact entry of new#1, so it answers for that instance alone; the test with two
  // runs asks HasQuit of each created instance instead.
  bool Quit() const {
    return std::find(word_->Log().begin(), word_->Log().end(), "new#1.Quit()") !=
           word_->Log().end();
  }

  std::shared_ptr<fake::FakeWord> word_ = fake::FakeWord::Create();
  orfo_test::MessageLog messages_;
  Events events_;
};

struct BlankRow {
  const char* name;
  std::string text;
  friend void PrintTo(const BlankRow& row, std::ostream* out) { *out << row.name; }
};

class SpellCheckBlankTopicTest : public SpellCheckRunTest,
                                 public ::testing::WithParamInterface<BlankRow> {};

// Empty events mean the dialog factory was never called, and an empty word log that the provider
// was left alone. "    " counts as blank just like "".
TEST_P(SpellCheckBlankTopicTest, GivesNothingWithoutAWindowOrAnInstance) {
  EXPECT_EQ(Run(GetParam().text), "");
  EXPECT_TRUE(events_.empty());
  EXPECT_TRUE(word_->Log().empty());
  EXPECT_TRUE(messages_.Messages().empty());
}

INSTANTIATE_TEST_SUITE_P(Rows, SpellCheckBlankTopicTest,
                         ::testing::Values(BlankRow{"Empty", ""}, BlankRow{"Blanks", "    "}),
                         [](const auto& row) { return std::string(row.param.name); });

// ShowModal is absent from the events, yet CloseWindow and the release still happen and the
// instance still quits: the path without errors has to clean up like the others.
TEST_F(SpellCheckRunTest, NoErrorsGivesTheMessageAndTheTrimmedTextWithoutShowingTheWindow) {
  EXPECT_EQ(Run("  система учёта  "), "система учёта");
  EXPECT_EQ(messages_.Messages(),
            (std::vector{Information("Словари орфографии ошибок не обнаружили.")}));
  EXPECT_EQ(events_, (Events{"created", "Init(система учёта)", "CloseWindow", "released"}));
  EXPECT_TRUE(Quit());
}

// Trimming applies on the way in only. " ab система " reaches Init as "ab система", the
// replacement makes it "xy система", and the two blanks typed afterwards survive in the result.
TEST_F(SpellCheckRunTest, ApplyGivesText1AsItStandsUntrimmed) {
  const auto result = Run(" ab система ", [](SpellCheckModel& model) {
    // The order matters: the suggestions in List2 belong to the word selected in List1, and the
    // replacement uses both selections.
    model.List1Selected(0);
    model.List2Selected(0);
    model.cmdReplace_Click();
    model.TextEdited(model.Text1() + "  ");
    model.cmdApply_Click();
  });
  EXPECT_EQ(result, "xy система  ");
  EXPECT_EQ(events_,
            (Events{"created", "Init(ab система)", "ShowModal", "CloseWindow", "released"}));
  EXPECT_TRUE(messages_.Messages().empty());
  EXPECT_TRUE(Quit());
}

TEST_F(SpellCheckRunTest, CancelGivesNothingWhateverWasChanged) {
  const auto result = Run("ab система", [](SpellCheckModel& model) {
    model.TextEdited("xy система");
    model.cmdCancel_Click();
  });
  EXPECT_EQ(result, "");
  EXPECT_TRUE(Quit());
}

// Without an instance the passed text is dropped and Text1 starts empty. Checking then lists
// "система" and "учёта" although the fixture accepts both, since there is nothing to ask about
// them.
TEST_F(SpellCheckRunTest, WithoutAnInstanceTheEmptyWindowHandsBackWhatTheUserTyped) {
  word_->RefuseToCreate();
  const auto result = Run("ab система", [](SpellCheckModel& model) {
    EXPECT_EQ(model.Text1(), "");
    model.TextEdited("система учёта");
    model.cmdCheck_Click();
    EXPECT_EQ(model.List1().Entries(), (std::vector<std::string>{"система", "учёта"}));
    model.cmdApply_Click();
  });
  EXPECT_EQ(result, "система учёта");
  EXPECT_EQ(
      messages_.Messages(),
      (std::vector{Information(
          "Не удалось загрузить словарь русского языка ru_RU. Установите пакет hunspell-ru.")}));
  EXPECT_EQ(events_,
            (Events{"created", "Init(ab система)", "ShowModal", "CloseWindow", "released"}));
}

// The two runs end differently, the first by Cancel and the second without errors, so both ways
// out must quit their own instance.
TEST_F(SpellCheckRunTest, EveryRunHasAnInstanceOfItsOwn) {
  (void)Run("ab", [](SpellCheckModel& model) { model.cmdCancel_Click(); });
  (void)Run("система");
  ASSERT_EQ(word_->Created().size(), 2u);
  EXPECT_TRUE(word_->Created()[0]->HasQuit());
  EXPECT_TRUE(word_->Created()[1]->HasQuit());
}

struct ClickRow {
  const char* name;
  std::string field;
  std::string result;  // what the spell check gives
  std::string passed;  // what the spell check is given
  std::string field_after;
  friend void PrintTo(const ClickRow& row, std::ostream* out) { *out << row.name; }
};

class OrfoClickTest : public ::testing::TestWithParam<ClickRow> {};

TEST_P(OrfoClickTest, TrimmedTextInNonEmptyResultBackFocusInTheField) {
  std::string field = GetParam().field;
  // A marker that differs from every expected value: the blank row expects "", and starting from
  // "" would hide a spell check that was not called at all.
  std::string passed = "never called";
  int focused = 0;
  orfo::cmdOrfo_Click(
      {[&] { return field; }, [&](const std::string& text) { field = text; }, [&] { ++focused; }},
      [&](const std::string& text) {
        passed = text;
        return GetParam().result;
      });
  EXPECT_EQ(passed, GetParam().passed);
  EXPECT_EQ(field, GetParam().field_after);
  // Focus returns exactly once in every row, also when the result is empty and the field keeps its
  // untrimmed "  ab  ".
  EXPECT_EQ(focused, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, OrfoClickTest,
    ::testing::Values(ClickRow{"ResultReplacesTheField", "  ab  ", "xy", "ab", "xy"},
                      ClickRow{"EmptyResultLeavesTheField", "  ab  ", "", "ab", "  ab  "},
                      ClickRow{"BlankFieldPassesNothing", "   ", "", "", "   "}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
