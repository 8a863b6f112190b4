/*
 * Runs the spell-check model without a window, against a scripted fake speller and a log of
 * messages. Init starts an instance and fills List1 with rejected words; selecting one fills List2
 * with its suggestions, and a replacement needs a selection in both. The tests call the model's
 * handlers in that order, as a window would, and compare its texts, lists, button flags and the
 * fake's call log. Three tables of rows cover the button rules, whole-word replacement and failing
 * calls, each on the same fixture.
 */
#include "orfo/SpellCheckModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "FakeWord.h"
#include "MessageLog.h"

namespace orfo {

// Found by gtest through the type's namespace.
void PrintTo(const ButtonStates& b, std::ostream* out) {
  *out << "{Check " << b.cmdCheck << ", Apply " << b.cmdApply << ", Back " << b.cmdBack
       << ", Replace " << b.cmdReplace << ", Help " << b.cmdHelp << ", Cancel " << b.cmdCancel
       << "}";
}

}  // namespace orfo

namespace {

using orfo::ButtonStates;
using orfo::SpellCheckModel;
using orfo_test::Information;
using Entries = std::vector<std::string>;

// The default flags of ButtonStates are those the window opens with. The constants further down
// name just the flags that differ from them.
constexpr ButtonStates kAtOpening{};

// The speller of the fake accepts the words below; "ab" and "cab" have suggestions.
class SpellCheckModelTest : public ::testing::Test {
 protected:
  // A word that is not accepted here is rejected. The suggestions are given out of order on
  // purpose: the model lists those of "ab" as abba, ax, xy, so index 0 means "abba" and not "xy".
  SpellCheckModelTest() {
    word_->AcceptWords({"система", "учёта", "и", "xy", "zz"});
    word_->SuggestFor("ab", {"xy", "ax", "abba"});
    word_->SuggestFor("cab", {"cob"});
  }

  // Counts the log entries that contain the call, whatever the argument or the instance in front
  // of it.
  std::size_t CheckCalls() const {
    return static_cast<std::size_t>(
        std::count_if(word_->Log().begin(), word_->Log().end(), [](const std::string& entry) {
          return entry.find(".CheckSpelling(") != std::string::npos;
        }));
  }

  // Selects the misspelled word and the suggestion by their texts.
  void Select(const std::string& misspelled, const std::string& suggestion) {
    // The order matters: selecting in List1 fills List2, so the suggestion can be looked up only
    // afterwards.
    model_.List1Selected(Index(model_.List1().Entries(), misspelled));
    model_.List2Selected(Index(model_.List2().Entries(), suggestion));
  }
  // Gives the first of equal entries. A text that is not listed gives nullopt, which the model
  // takes as a deselection.
  static std::optional<std::size_t> Index(const Entries& entries, const std::string& text) {
    const auto found = std::find(entries.begin(), entries.end(), text);
    if (found == entries.end()) return std::nullopt;
    return static_cast<std::size_t>(found - entries.begin());
  }

  // The model is declared last because it uses the fake and a sink that points into messages_. It
  // is therefore destroyed first, while both are still there to receive its final calls.
  std::shared_ptr<fake::FakeWord> word_ = fake::FakeWord::Create();
  orfo_test::MessageLog messages_;
  SpellCheckModel model_{*word_, messages_.Sink()};
};

// The button table as a machine: each scenario opens the window on the topic "ab cab
// система" (ab and cab misspelled) and takes steps, each followed by the buttons it leaves.
struct Step {
  // Shown when the step fails, since one scenario checks the buttons several times.
  const char* what;
  std::function<void(SpellCheckModel&)> act;
  ButtonStates after;
};

struct Scenario {
  const char* name;
  std::vector<Step> steps;
  friend void PrintTo(const Scenario& row, std::ostream* out) { *out << row.name; }
};

// The text is captured by value because the step runs long after the table was built.
std::function<void(SpellCheckModel&)> Type(std::string text) {
  return [text](SpellCheckModel& model) { model.TextEdited(text); };
}
// Takes a pointer to a member function, so one helper serves the Check, Apply, Back and Replace
// handlers.
std::function<void(SpellCheckModel&)> Press(void (SpellCheckModel::*button)()) {
  return [button](SpellCheckModel& model) { (model.*button)(); };
}
std::function<void(SpellCheckModel&)> SelectWord(std::optional<std::size_t> index) {
  return [index](SpellCheckModel& model) { model.List1Selected(index); };
}
std::function<void(SpellCheckModel&)> SelectSuggestion(std::optional<std::size_t> index) {
  return [index](SpellCheckModel& model) { model.List2Selected(index); };
}

constexpr ButtonStates kCheckApplyBack{.cmdCheck = true, .cmdApply = true, .cmdBack = true};
// Blank text turns Check and Apply off, while Back stays on because the text still differs from
// the initial one.
constexpr ButtonStates kBackOnly{.cmdBack = true};
// Selecting a suggestion lights Replace without any edit, so the other buttons stay as at opening.
constexpr ButtonStates kReplaceOnly{.cmdReplace = true};
constexpr ButtonStates kAll{
    .cmdCheck = true, .cmdApply = true, .cmdBack = true, .cmdReplace = true};

class OrfoButtonTest : public SpellCheckModelTest,
                       public ::testing::WithParamInterface<Scenario> {};

// The steps share one model, so each starts from the state the previous one left. The check is not
// fatal: after a wrong step the later ones still run and may fail as a consequence.
TEST_P(OrfoButtonTest, EveryStepLeavesTheButtonsOfTheTable) {
  ASSERT_TRUE(model_.Init("ab cab система"));
  ASSERT_EQ(model_.Buttons(), kAtOpening) << "window opens";
  for (const Step& step : GetParam().steps) {
    step.act(model_);
    EXPECT_EQ(model_.Buttons(), step.after) << step.what;
  }
}

// Two rules work independently: edits drive Check, Apply and Back, and selections drive Replace.
// Replacing "ab" by suggestion 0 gives "abba cab система"; the text has changed, so the edit rule
// adds its three buttons to Replace and the result is kAll. Back and Check refill List1 and drop
// its selection but leave Replace as it was, so a lit Replace can meet a model with no selected
// word and then does nothing. Handlers called while their button is off also leave the buttons
// unchanged.
INSTANTIATE_TEST_SUITE_P(
    Rows, OrfoButtonTest,
    ::testing::Values(Scenario{"TypingEnablesCheckApplyAndBack",
                               {{"type", Type("ab cab система!"), kCheckApplyBack}}},
                      Scenario{"BlanksOnlyDisableCheckAndApplyButKeepBack",
                               {{"type a word", Type("zz"), kCheckApplyBack},
                                {"delete down to blanks", Type("   "), kBackOnly},
                                {"delete everything", Type(""), kBackOnly},
                                {"type again", Type(" y "), kCheckApplyBack}}},
                      Scenario{"SelectingAWordDisablesReplaceUntilASuggestionIsSelected",
                               {{"select ab", SelectWord(0), kAtOpening},
                                {"select a suggestion", SelectSuggestion(0), kReplaceOnly},
                                {"select cab", SelectWord(1), kAtOpening},
                                {"select its suggestion", SelectSuggestion(0), kReplaceOnly},
                                {"select cab again", SelectWord(1), kAtOpening}}},
                      Scenario{
                          "DeselectingDisablesReplace",
                          {{"select ab", SelectWord(0), kAtOpening},
                           {"select a suggestion", SelectSuggestion(1), kReplaceOnly},
                           {"deselect the suggestion", SelectSuggestion(std::nullopt), kAtOpening},
                           {"select it again", SelectSuggestion(1), kReplaceOnly},
                           {"deselect the word", SelectWord(std::nullopt), kAtOpening}}},
                      Scenario{"ListRulesLeaveTheChangeRuleButtons",
                               {{"type", Type("ab cab"), kCheckApplyBack},
                                {"select ab", SelectWord(0), kCheckApplyBack},
                                {"select a suggestion", SelectSuggestion(0), kAll},
                                {"select cab", SelectWord(1), kCheckApplyBack}}},
                      Scenario{"AReplacementThatChangesTheTextRunsTheChangeRule",
                               {{"select ab", SelectWord(0), kAtOpening},
                                {"select a suggestion", SelectSuggestion(0), kReplaceOnly},
                                {"replace", Press(&SpellCheckModel::cmdReplace_Click), kAll}}},
                      Scenario{"CheckChangesNoButton",
                               {{"check before any change does nothing",
                                 Press(&SpellCheckModel::cmdCheck_Click), kAtOpening},
                                {"type", Type("zz ab"), kCheckApplyBack},
                                {"check", Press(&SpellCheckModel::cmdCheck_Click), kCheckApplyBack},
                                {"select ab", SelectWord(0), kCheckApplyBack},
                                {"select a suggestion", SelectSuggestion(0), kAll},
                                {"check", Press(&SpellCheckModel::cmdCheck_Click), kAll}}},
                      Scenario{"BackDisablesCheckApplyAndBackAsAtOpening",
                               {{"back before any change does nothing",
                                 Press(&SpellCheckModel::cmdBack_Click), kAtOpening},
                                {"type", Type("zz"), kCheckApplyBack},
                                {"back", Press(&SpellCheckModel::cmdBack_Click), kAtOpening},
                                {"type again", Type("zz zz"), kCheckApplyBack}}},
                      Scenario{"BackLeavesReplaceAsItWasAndReplaceThenDoesNothing",
                               {{"select ab", SelectWord(0), kAtOpening},
                                {"select a suggestion", SelectSuggestion(0), kReplaceOnly},
                                {"type", Type("ab zz"), kAll},
                                {"back", Press(&SpellCheckModel::cmdBack_Click), kReplaceOnly},
                                {"replace with no word selected",
                                 Press(&SpellCheckModel::cmdReplace_Click), kReplaceOnly}}},
                      Scenario{"ApplyCannotBePressedBeforeAChange",
                               {{"apply", Press(&SpellCheckModel::cmdApply_Click), kAtOpening}}}),
    [](const auto& row) { return std::string(row.param.name); });

// Loading the text is not treated as an edit: Check, Apply and Back stay off although Text1 went
// from empty to the topic.
TEST_F(SpellCheckModelTest, InitLoadsTheTrimmedTextWithoutTheChangeRuleAndTestsIt) {
  EXPECT_TRUE(model_.Init("  ab cab система  "));
  EXPECT_EQ(model_.InitialText(), "ab cab система");
  EXPECT_EQ(model_.Text1(), "ab cab система");
  EXPECT_FALSE(model_.Updating());
  EXPECT_EQ(model_.Buttons(), kAtOpening);
  // "система" is accepted by the fake, so just the other two words are listed.
  EXPECT_EQ(model_.List1().Entries(), (Entries{"ab", "cab"}));
  EXPECT_FALSE(model_.List1().Selected().has_value());
  EXPECT_TRUE(model_.List2().Empty());
  EXPECT_NE(model_.SpellApp(), nullptr);
  EXPECT_FALSE(model_.DialogAccept());
  EXPECT_TRUE(messages_.Messages().empty());
  // The whole log is compared, so the order counts: the instance is created, gets a blank
  // document, and is then asked about the words in the order of the text.
  const std::vector<std::string> expected_log = {
      "provider.CreateInstance(spelling)", "new#1.DocumentsAdd()", "new#1.CheckSpelling(ab)",
      "new#1.CheckSpelling(cab)", "new#1.CheckSpelling(система)"};
  EXPECT_EQ(word_->Log(), expected_log);
}

// False means there is nothing to correct. The instance was still created, as finding that out
// takes one.
TEST_F(SpellCheckModelTest, InitGivesFalseWhenEveryWordPasses) {
  EXPECT_FALSE(model_.Init("система учёта"));
  EXPECT_TRUE(model_.List1().Empty());
  EXPECT_EQ(word_->Created().size(), 1u);
}

TEST_F(SpellCheckModelTest, CheckListsEveryRejectedOccurrenceSortedAndIgnoresCapitalsOnly) {
  ASSERT_FALSE(model_.Init("система"));  // nothing to list, but the instance runs
  // The text splits into seven pieces: cab, и, ab, cab, СУБД, и, cab. "cab" is listed three times
  // and "ab" once. "СУБД" is not among the accepted words, yet it is left out because it is all
  // capitals.
  model_.Check("cab и ab, cab; СУБД и cab");
  EXPECT_EQ(model_.List1().Entries(), (Entries{"ab", "cab", "cab", "cab"}));
  // One call comes from Init and seven from Check. Storing earlier answers for repeated words
  // would change this number.
  EXPECT_EQ(CheckCalls(), 1u + 7u);  // every piece is asked for, repeated ones too
  // Check works on the text it is given and does not load it into the text box.
  EXPECT_EQ(model_.Text1(), "система");
}

TEST_F(SpellCheckModelTest, CheckEmptiesBothLists) {
  ASSERT_TRUE(model_.Init("ab cab"));
  model_.List1Selected(0);
  ASSERT_FALSE(model_.List2().Empty());
  // The edit is needed before the click: without a change the Check button is off and its handler
  // does nothing.
  model_.TextEdited("система cab");
  model_.cmdCheck_Click();
  // "ab" is no longer in the text and "система" is accepted, which leaves "cab". Neither the old
  // entries nor the old suggestions survive the new check.
  EXPECT_EQ(model_.List1().Entries(), (Entries{"cab"}));
  EXPECT_FALSE(model_.List1().Selected().has_value());
  EXPECT_TRUE(model_.List2().Empty());
}

TEST_F(SpellCheckModelTest, SelectingAWordListsItsSuggestionsSortedAndDeselectingEmptiesThem) {
  ASSERT_TRUE(model_.Init("ab cab"));
  model_.List1Selected(0);
  EXPECT_EQ(model_.List2().Entries(), (Entries{"abba", "ax", "xy"}));
  // The new suggestions arrive with none selected, so Replace cannot act until the user picks one.
  EXPECT_FALSE(model_.List2().Selected().has_value());
  model_.List1Selected(1);
  EXPECT_EQ(model_.List2().Entries(), (Entries{"cob"}));
  model_.List1Selected(std::nullopt);
  EXPECT_TRUE(model_.List2().Empty());
}

// misspelled and suggestion have to be entries the lists offer after Init("ab cab"), because they
// are selected by text.
struct ReplaceRow {
  const char* name;
  std::string typed;  // Text1 as the user leaves it before replacing
  std::string misspelled;
  std::string suggestion;
  std::string result;
  friend void PrintTo(const ReplaceRow& row, std::ostream* out) { *out << row.name; }
};

class OrfoReplaceTest : public SpellCheckModelTest,
                        public ::testing::WithParamInterface<ReplaceRow> {};

TEST_P(OrfoReplaceTest, ReplacesWholeWordsInTheTrimmedText) {
  ASSERT_TRUE(model_.Init("ab cab"));
  // An edit does not refresh the lists, so "ab" and "cab" from Init can still be selected whatever
  // the row types.
  model_.TextEdited(GetParam().typed);
  Select(GetParam().misspelled, GetParam().suggestion);
  model_.cmdReplace_Click();
  EXPECT_EQ(model_.Text1(), GetParam().result);
  EXPECT_EQ(model_.List1().Entries(), (Entries{"ab", "cab"})) << "the lists are not refreshed";
  // The selections stay as well, so a second press of Replace would work on the same pair.
  EXPECT_EQ(model_.List2().Selected().has_value(), true);
}

// Only whole words in the same case are replaced. In "ab (ab) cab-ab" the brackets and the hyphen
// separate words, so three are replaced while the "ab" inside "cab" stays. The ends are trimmed
// even when nothing matches: "  zz  " becomes "zz". An inner line break separates words too and is
// kept as \r\n.
INSTANTIATE_TEST_SUITE_P(
    Rows, OrfoReplaceTest,
    ::testing::Values(ReplaceRow{"WholeWordOnly", "ab cab", "ab", "xy", "xy cab"},
                      ReplaceRow{"EveryWholeOccurrence", "ab (ab) cab-ab", "ab", "ax",
                                 "ax (ax) cab-ax"},
                      ReplaceRow{"OtherCaseStays", "Ab cab", "ab", "xy", "Ab cab"},
                      ReplaceRow{"BlanksAtBothEndsGo", "   ab cab  ", "ab", "xy", "xy cab"},
                      ReplaceRow{"TrimsEvenWithoutAnOccurrence", "  zz  ", "cab", "cob", "zz"},
                      ReplaceRow{"InnerLineBreaksStayAndSeparate", " ab\r\ncab ab ", "cab", "cob",
                                 "ab\r\ncob ab"}),
    [](const auto& row) { return std::string(row.param.name); });

// Tries each half alone: first a word without a suggestion, then a suggestion chosen before its
// word is deselected. The text has to stay the same both times.
TEST_F(SpellCheckModelTest, ReplaceNeedsBothSelections) {
  ASSERT_TRUE(model_.Init("ab cab"));
  Select("ab", "xy");
  model_.List2Selected(std::nullopt);
  model_.cmdReplace_Click();
  EXPECT_EQ(model_.Text1(), "ab cab");
  model_.List2Selected(0);
  model_.List1Selected(std::nullopt);  // empties List2 and disables Replace
  model_.cmdReplace_Click();
  EXPECT_EQ(model_.Text1(), "ab cab");
}

TEST_F(SpellCheckModelTest, BackRestoresTheInitialTextAndTestsIt) {
  // The blanks are trimmed on loading, so Back later restores "ab cab" and not the string passed
  // in.
  ASSERT_TRUE(model_.Init(" ab cab "));
  model_.TextEdited("zz qq");
  model_.cmdCheck_Click();
  // Shows that the lists really changed, so that the entries found after Back must come from a new
  // check.
  ASSERT_EQ(model_.List1().Entries(), (Entries{"qq"}));
  model_.cmdBack_Click();
  EXPECT_EQ(model_.Text1(), "ab cab");
  EXPECT_EQ(model_.List1().Entries(), (Entries{"ab", "cab"}));
  EXPECT_FALSE(model_.Updating());
}

TEST_F(SpellCheckModelTest, ApplyAcceptsTheTextAsItStandsAndCancelRejects) {
  ASSERT_TRUE(model_.Init("ab cab"));
  model_.TextEdited(" xy cab  ");
  model_.cmdApply_Click();
  EXPECT_TRUE(model_.Hidden());
  EXPECT_TRUE(model_.DialogAccept());
  // Unlike Replace, Apply does not trim: the blanks the user typed stay in the result.
  EXPECT_EQ(model_.Text1(), " xy cab  ");
  // Cancel clears an acceptance that was already given, so the last button pressed decides.
  model_.cmdCancel_Click();
  EXPECT_FALSE(model_.DialogAccept());
}

// Cancel needs no earlier change, whereas Apply does nothing until the text was edited.
TEST_F(SpellCheckModelTest, CancelRightAfterOpeningHidesAndRejects) {
  ASSERT_TRUE(model_.Init("ab cab"));
  model_.cmdCancel_Click();
  EXPECT_TRUE(model_.Hidden());
  EXPECT_FALSE(model_.DialogAccept());
}

TEST_F(SpellCheckModelTest, WithoutAnInstanceTheWindowOpensEmptyAndEveryTypedWordIsListed) {
  // Has to come before Init, which is where the model asks for its instance.
  word_->RefuseToCreate();
  // True although List1 is empty: without a speller nothing could be tested, so this is not the
  // "every word passes" result and the window still opens.
  EXPECT_TRUE(model_.Init("ab cab"));
  EXPECT_EQ(
      messages_.Messages(),
      (std::vector{Information(
          "Не удалось загрузить словарь русского языка ru_RU. Установите пакет hunspell-ru.")}));
  EXPECT_EQ(model_.SpellApp(), nullptr);
  // The topic is not loaded in this case, so the initial text is empty too.
  EXPECT_EQ(model_.InitialText(), "");
  EXPECT_EQ(model_.Text1(), "");
  EXPECT_TRUE(model_.List1().Empty());
  EXPECT_TRUE(model_.List2().Empty());
  EXPECT_EQ(model_.Buttons(), kAtOpening);

  model_.TextEdited("система и (слво)");
  EXPECT_EQ(model_.Buttons(), kCheckApplyBack);
  model_.cmdCheck_Click();
  // With nobody to ask, each word counts as rejected, even "система", which the fake would accept.
  // The brackets around "слво" are not part of the word.
  EXPECT_EQ(model_.List1().Entries(), (Entries{"и", "система", "слво"}));
  model_.List1Selected(0);
  EXPECT_TRUE(model_.List2().Empty());
  model_.cmdApply_Click();
  EXPECT_TRUE(model_.DialogAccept());
  EXPECT_EQ(model_.Text1(), "система и (слво)");
  // The later check adds no second message; the one from Init is enough.
  EXPECT_EQ(messages_.Messages().size(), 1u);
}

struct FailureRow {
  const char* name;
  // Holds the name of the call and the error, and optionally an argument that limits the failure
  // to calls with it.
  fake::Failure failure;
  Entries list1;  // after Init("ab система")
  Entries list2;  // after selecting ab
  friend void PrintTo(const FailureRow& row, std::ostream* out) { *out << row.name; }
};

class OrfoFailureTest : public SpellCheckModelTest,
                        public ::testing::WithParamInterface<FailureRow> {};

TEST_P(OrfoFailureTest, AFailedCallIsSkippedAsTheRulesSay) {
  // Set before Init so that the calls made while the instance starts can fail as well.
  word_->Fail(GetParam().failure);
  // Holds in each row because "ab" is rejected whichever call fails, which also makes index 0
  // below the word "ab".
  ASSERT_TRUE(model_.Init("ab система"));
  EXPECT_EQ(model_.List1().Entries(), GetParam().list1);
  model_.List1Selected(0);
  EXPECT_EQ(model_.List2().Entries(), GetParam().list2);
  // A failing call does not reach the user as a message; only its effect on the lists can be seen.
  EXPECT_TRUE(messages_.Messages().empty());
}

const word::Error kBusy{5, "Приложение занято"};

// A failed check counts as a rejection, so "система" is listed although the fake accepts it.
// Failed suggestions leave List2 empty while List1 keeps its word. A failed blank document changes
// neither list, as checking goes on without it.
INSTANTIATE_TEST_SUITE_P(Rows, OrfoFailureTest,
                         ::testing::Values(FailureRow{"FailedTestListsTheWord",
                                                      {"CheckSpelling", kBusy, "система"},
                                                      {"ab", "система"},
                                                      {"abba", "ax", "xy"}},
                                           FailureRow{"FailedSuggestionsLeaveList2Empty",
                                                      {"GetSpellingSuggestions", kBusy},
                                                      {"ab"},
                                                      {}},
                                           FailureRow{"FailedBlankDocumentIsIgnored",
                                                      {"DocumentsAdd", kBusy},
                                                      {"ab"},
                                                      {"abba", "ax", "xy"}}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(SpellCheckModelTest, FailedSuggestionsEmptyAListFilledBefore) {
  // Limited to "cab", so the suggestions for "ab" still arrive and fill List2 first.
  word_->Fail({"GetSpellingSuggestions", kBusy, "cab"});
  ASSERT_TRUE(model_.Init("ab cab"));
  model_.List1Selected(0);
  ASSERT_FALSE(model_.List2().Empty());
  model_.List1Selected(1);
  // The entries of "ab" must not remain under "cab", where Replace would offer the wrong words.
  EXPECT_TRUE(model_.List2().Empty());
}

TEST_F(SpellCheckModelTest, AnInstanceThatStopsAnsweringListsEveryWord) {
  ASSERT_TRUE(model_.Init("ab система"));
  // Quits the instance behind the model's back, so the model still holds it and finds out only
  // through failing calls.
  ASSERT_TRUE(word_->Created().front()->Quit());  // from now on every call fails
  model_.TextEdited("система учёта");
  model_.cmdCheck_Click();
  // Both words are accepted by a running instance; they are listed because a failed check counts
  // as a rejection.
  EXPECT_EQ(model_.List1().Entries(), (Entries{"система", "учёта"}));
}

TEST_F(SpellCheckModelTest, ReleaseTellsTheInstanceToQuitOnce) {
  ASSERT_TRUE(model_.Init("ab"));
  model_.Release();
  // The first call has already let go of the instance, so the second finds nothing to quit. The
  // count below would be 2 otherwise.
  model_.Release();
  EXPECT_EQ(model_.SpellApp(), nullptr);
  EXPECT_EQ(std::count(word_->Log().begin(), word_->Log().end(), "new#1.Quit()"), 1);
  EXPECT_TRUE(word_->Created().front()->HasQuit());
}

TEST(SpellCheckModelLifetimeTest, DestroyingAModelQuitsItsInstance) {
  auto word = fake::FakeWord::Create();
  {
    // The inner scope ends the model while the fake lives on, so the instance can still be
    // examined. Release is not called: the destructor has to quit on its own.
    SpellCheckModel model(*word, {});
    ASSERT_TRUE(model.Init("ab"));
  }
  ASSERT_EQ(word->Created().size(), 1u);
  EXPECT_TRUE(word->Created().front()->HasQuit());
}

TEST(SpellCheckModelLifetimeTest, ListsSortByTheOrderGiven) {
  auto word = fake::FakeWord::Create();
  // The optional third argument replaces the default order of the lists. This one sorts
  // descending, so "bb aa cc" is listed as cc, bb, aa, which neither the text's order nor the
  // default would give.
  SpellCheckModel model(*word, {},
                        [](const std::string& a, const std::string& b) { return a > b; });
  ASSERT_TRUE(model.Init("bb aa cc"));
  EXPECT_EQ(model.List1().Entries(), (Entries{"cc", "bb", "aa"}));
}

}  // namespace
