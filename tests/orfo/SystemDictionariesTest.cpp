// The spell-check run over the embedded engine and the system's own Russian and English
// dictionaries, and over the engine when no dictionary can be loaded.

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "FixtureDictionaries.h"
#include "MessageLog.h"
#include "engine/EmbeddedProvider.h"
#include "orfo/SpellCheckModel.h"
#include "speller/HunspellSpeller.h"
#include "speller/Speller.h"

namespace {

using Entries = std::vector<std::string>;

// GoogleTest builds a new fixture for each test, so an edit made through model_ in one test can't
// reach the next. provider_ must stay declared before model_: members are built in declaration
// order, and model_ takes provider_ in its initializer.
class OrfoSystemDictionariesTest : public ::testing::Test {
 protected:
  // Runs after the members are built. A fatal failure here makes GoogleTest skip the test body, so
  // a machine without the dictionaries gets this message instead of puzzling list mismatches.
  void SetUp() override {
    ASSERT_NE(speller::SharedSpeller(), nullptr)
        << "hunspell-ru and hunspell-en-us are not installed";
  }

  static engine::EngineOptions Options() {
    engine::EngineOptions options;
    options.speller_factory = speller::SharedSpeller;
    return options;
  }

  engine::EmbeddedProvider provider_{Options()};
  orfo::SpellCheckModel model_{provider_, {}};
};

bool Contains(const Entries& entries, const std::string& entry) {
  return std::find(entries.begin(), entries.end(), entry) != entries.end();
}

// Init returns true when there is something to show. List1 holds the misspelt words in text order,
// and selecting one by its zero-based index fills List2 with suggestions. The ASSERT on List1
// guards the two selections after it. Suggestions are checked by membership, since their number
// and order depend on the installed dictionary.
TEST_F(OrfoSystemDictionariesTest, ListsTheTwoMisspeltWordsAndOffersTheirCorrections) {
  ASSERT_TRUE(model_.Init("Разроботка информационой системы учёта"));
  ASSERT_EQ(model_.List1().Entries(), (Entries{"Разроботка", "информационой"}));
  model_.List1Selected(0);
  EXPECT_TRUE(Contains(model_.List2().Entries(), "Разработка"))
      << ::testing::PrintToString(model_.List2().Entries());
  model_.List1Selected(1);
  EXPECT_TRUE(Contains(model_.List2().Entries(), "информационной"))
      << ::testing::PrintToString(model_.List2().Entries());
}

struct CleanRow {
  const char* name;
  std::string topic;
  friend void PrintTo(const CleanRow& row, std::ostream* out) { *out << row.name; }
};

class OrfoCleanTopicTest : public OrfoSystemDictionariesTest,
                           public ::testing::WithParamInterface<CleanRow> {};

TEST_P(OrfoCleanTopicTest, ListsNothing) {
  // False means that nothing was listed, so the window need not open; the entries are printed to
  // name the word that was wrongly flagged.
  EXPECT_FALSE(model_.Init(GetParam().topic)) << ::testing::PrintToString(model_.List1().Entries());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, OrfoCleanTopicTest,
    ::testing::Values(CleanRow{"EnglishNamesAndAbbreviations",
                               "web-приложения для СУБД PostgreSQL"},
                      CleanRow{"YoAndGuillemets", "Автоматизация учёта «Склад» предприятия"},
                      CleanRow{"NumbersAndDashes", "Система № 2 — версия 2024 года"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(OrfoSystemDictionariesTest, ReplacingBySuggestionsGivesACleanTopic) {
  ASSERT_TRUE(model_.Init("Разроботка информационой системы учёта"));
  for (const std::string correction : {"Разработка", "информационной"}) {
    // Searches the listed words for the one whose suggestions hold the correction. When no word
    // offers it, the text stays unreplaced and the comparison of Text1 below fails.
    for (std::size_t word = 0; word < model_.List1().Entries().size(); ++word) {
      model_.List1Selected(word);
      // This reference and the iterator found belong to the list as it stood before the
      // replacement, so the index is computed first and the loop breaks right after
      // cmdReplace_Click.
      const Entries& suggestions = model_.List2().Entries();
      const auto found = std::find(suggestions.begin(), suggestions.end(), correction);
      if (found == suggestions.end()) continue;
      model_.List2Selected(static_cast<std::size_t>(found - suggestions.begin()));
      model_.cmdReplace_Click();
      break;
    }
  }
  EXPECT_EQ(model_.Text1(), "Разработка информационной системы учёта");
  model_.cmdCheck_Click();
  EXPECT_TRUE(model_.List1().Empty());
}

// With no dictionary Init still returns true, but it leaves the text empty and reports one
// message. A later check then lists both words of "система учёта", though they are spelt
// correctly, and offers no suggestions for the first.
TEST(OrfoNoDictionaryTest, TheEngineGivesNoInstanceAndTheWindowOpensEmpty) {
  fixture::TempFolder empty;
  engine::EngineOptions options;
  // The lambda holds the folder by reference, so the folder is declared before the provider and
  // outlives it.
  options.speller_factory = [&] { return speller::HunspellSpeller::Load({empty.Path()}); };
  engine::EmbeddedProvider provider(options);
  orfo_test::MessageLog messages;
  orfo::SpellCheckModel model(provider, messages.Sink());
  EXPECT_TRUE(model.Init("Разроботка системы"));
  EXPECT_EQ(
      messages.Messages(),
      (std::vector{orfo_test::Information(
          "Не удалось загрузить словарь русского языка ru_RU. Установите пакет hunspell-ru.")}));
  EXPECT_EQ(model.Text1(), "");
  EXPECT_TRUE(model.List1().Empty());
  model.TextEdited("система учёта");
  model.cmdCheck_Click();
  EXPECT_EQ(model.List1().Entries(), (Entries{"система", "учёта"}));
  model.List1Selected(0);
  EXPECT_TRUE(model.List2().Empty());
}

}  // namespace
