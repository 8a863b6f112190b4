/*
 * Tests the speller that joins a Russian and an English dictionary, from single words up to the
 * instance shared by the whole process. A word goes through Check, which accepts it if either
 * dictionary or the rule for capitals does; a rejected word has its suggestions computed in the
 * background, and Suggest must give the same answer whether or not they are ready. The later tests
 * cover where dictionaries are looked for, steered by the TITLEPAGE_DICPATH variable, and how
 * SharedSpeller loads once. Those run in child processes, since that load cannot be undone.
 */
#include "speller/HunspellSpeller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "FixtureDictionaries.h"
#include "speller/Dictionary.h"
#include "speller/Speller.h"

namespace {

using fixture::Charset;
using speller::HunspellSpeller;
using speller::IgnoreUppercase;

bool Contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// Both fixture dictionaries, the Russian one in KOI8-R.
class FixtureSpellerTest : public ::testing::Test {
 protected:
  // The Russian files are in KOI8-R and the English ones in UTF-8, so each dictionary needs its
  // own conversion within one speller.
  void SetUp() override {
    fixture::WriteRussian(folder_, Charset::kKoi8r);
    fixture::WriteEnglish(folder_);
    speller_ = HunspellSpeller::Load({folder_.Path()});
    ASSERT_NE(speller_, nullptr);
  }

  // Outlives the speller, which is declared after it and therefore released first.
  fixture::TempFolder folder_;
  std::shared_ptr<HunspellSpeller> speller_;
};

// The name becomes part of the test's name, so it may hold only letters and digits.
struct CheckRow {
  const char* name;
  std::string word;
  IgnoreUppercase ignore_uppercase;
  bool correct;
  friend void PrintTo(const CheckRow& row, std::ostream* out) { *out << row.name; }
};

// The base fixture already derives from testing::Test, so the parameter is added through
// WithParamInterface; TestWithParam would bring in a second Test base.
class FixtureCheckTest : public FixtureSpellerTest,
                         public ::testing::WithParamInterface<CheckRow> {};

TEST_P(FixtureCheckTest, AcceptsWhatEitherDictionaryOrTheUpperCaseRuleAccepts) {
  EXPECT_EQ(speller_->Check(GetParam().word, GetParam().ignore_uppercase), GetParam().correct);
}

// The rule for capitals accepts a word without small letters, which covers "2024" as well; a
// single small letter, as in "СУБд", sends the word to the dictionaries. Punctuation around a word
// is set aside before the lookup, and if nothing is left, as with "«—»" or empty text, the word
// counts as correct. A line break inside is not punctuation at the edge: "кот\r\nслон" is rejected
// although both halves are known.
INSTANTIATE_TEST_SUITE_P(
    Rows, FixtureCheckTest,
    ::testing::Values(CheckRow{"RussianWord", "слон", IgnoreUppercase::kNo, true},
                      CheckRow{"EnglishWord", "dog", IgnoreUppercase::kNo, true},
                      CheckRow{"InNeither", "кут", IgnoreUppercase::kNo, false},
                      CheckRow{"CapitalisedWordOfTheDictionary", "Кот", IgnoreUppercase::kNo, true},
                      CheckRow{"CapitalsOnlyIgnored", "СУБД", IgnoreUppercase::kYes, true},
                      CheckRow{"CapitalsOnlyCheckedWhenNotIgnored", "СУБД", IgnoreUppercase::kNo,
                               false},
                      CheckRow{"OneSmallLetterIsChecked", "СУБд", IgnoreUppercase::kYes, false},
                      CheckRow{"DigitsIgnoredWithCapitals", "2024", IgnoreUppercase::kYes, true},
                      CheckRow{"InGuillemets", "«кот»", IgnoreUppercase::kNo, true},
                      CheckRow{"MisspeltInGuillemets", "«кут»", IgnoreUppercase::kNo, false},
                      CheckRow{"PunctuationOnly", "«—»", IgnoreUppercase::kNo, true},
                      CheckRow{"LineBreakInside", "кот\r\nслон", IgnoreUppercase::kNo, false},
                      CheckRow{"Empty", "", IgnoreUppercase::kNo, true}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(FixtureSpellerTest, SuggestsRussianFirstThenEnglishWithoutDuplicates) {
  // "cоt" with a Cyrillic о: the Russian dictionary offers cot, the English one cot, cat, cut.
  const auto suggestions = speller_->Suggest("c\u043Et", IgnoreUppercase::kNo);
  // Calling front() on an empty vector is undefined, so the test stops here if there is nothing.
  ASSERT_FALSE(suggestions.empty());
  EXPECT_EQ(suggestions.front(), "cot");
  // Both dictionaries contain "cot", so a plain joining of the two lists would give 2.
  EXPECT_EQ(std::count(suggestions.begin(), suggestions.end(), "cot"), 1);
  EXPECT_TRUE(Contains(suggestions, "cat")) << ::testing::PrintToString(suggestions);
  EXPECT_TRUE(Contains(suggestions, "cut")) << ::testing::PrintToString(suggestions);
}

TEST_F(FixtureSpellerTest, AWordInLatinLettersOnlyGetsNoRussianSuggestions) {
  const auto russian =
      speller::Dictionary::Load({folder_.Path() + "/ru_RU.aff", folder_.Path() + "/ru_RU.dic"});
  ASSERT_NE(russian, nullptr);
  // Establishes that the Russian dictionary by itself does offer "bat". Without this, its absence
  // below could simply mean that Hunspell never found it.
  ASSERT_TRUE(Contains(russian->Suggest("bet"), "bat")) << "the Russian fixture offers bat";
  // The word consists of Latin letters only, so the Russian dictionary is left out. The word in
  // the test above has one Cyrillic letter and therefore gets suggestions from both.
  const auto suggestions = speller_->Suggest("bet", IgnoreUppercase::kNo);
  EXPECT_FALSE(Contains(suggestions, "bat")) << ::testing::PrintToString(suggestions);
}

// The word is converted to KOI8-R for the lookup, and the suggestions must come back as UTF-8.
TEST_F(FixtureSpellerTest, SuggestsInUtf8FromAKoi8rDictionary) {
  const auto suggestions = speller_->Suggest("кут", IgnoreUppercase::kNo);
  EXPECT_TRUE(Contains(suggestions, "кот")) << ::testing::PrintToString(suggestions);
  EXPECT_TRUE(Contains(suggestions, "кит")) << ::testing::PrintToString(suggestions);
}

// The guillemets are set aside for the lookup and put back around each suggestion, so that a
// replacement of the whole marked text keeps them. The bare word must not appear in the list.
TEST_F(FixtureSpellerTest, KeepsThePunctuationAroundASuggestion) {
  const auto suggestions = speller_->Suggest("«кут»", IgnoreUppercase::kNo);
  EXPECT_TRUE(Contains(suggestions, "«кот»")) << ::testing::PrintToString(suggestions);
  EXPECT_FALSE(Contains(suggestions, "кот"));
}

TEST_F(FixtureSpellerTest, SuggestsNothingForACorrectWord) {
  EXPECT_TRUE(speller_->Suggest("кот", IgnoreUppercase::kNo).empty());
  // With capitals ignored, "КУТ" counts as correct and gets no suggestions; the next line checks
  // the same word as an ordinary misspelling.
  EXPECT_TRUE(speller_->Suggest("КУТ", IgnoreUppercase::kYes).empty());
  EXPECT_FALSE(speller_->Suggest("КУТ", IgnoreUppercase::kNo).empty());
}

// Check starts the computation only for a word it rejects, so "слон" never becomes ready. The
// result is kept per word and capitals setting: "кут" checked with kYes is ready for kYes but not
// for kNo.
TEST_F(FixtureSpellerTest, ARejectedWordHasItsSuggestionsComputedAhead) {
  EXPECT_TRUE(speller_->Check("слон", IgnoreUppercase::kYes));
  EXPECT_FALSE(speller_->Check("кут", IgnoreUppercase::kYes));
  // The computation runs apart from Check, so the test has to wait before it can ask what is
  // ready.
  speller_->WaitForSuggestionsAhead();
  EXPECT_TRUE(speller_->SuggestionsReady("кут", IgnoreUppercase::kYes));
  EXPECT_FALSE(speller_->SuggestionsReady("кут", IgnoreUppercase::kNo));
  EXPECT_FALSE(speller_->SuggestionsReady("слон", IgnoreUppercase::kYes));
  // The prepared list must equal the one computed on the spot; preparing ahead may change the
  // speed but not the answer.
  EXPECT_EQ(speller_->Suggest("кут", IgnoreUppercase::kYes),
            speller_->SuggestDirectly("кут", IgnoreUppercase::kYes));
}

// The mix holds misspelt words, a correct one and one in guillemets, so threads meet both prepared
// and missing suggestions.
TEST_F(FixtureSpellerTest, ThreadsCheckingAndSuggestingAtOnceGetTheDirectAnswers) {
  const std::vector<std::string> words = {"кут", "cet", "слон", "дог", "«кит»", "ког"};
  std::vector<std::vector<std::string>> expected;
  // The reference answers are computed before any thread starts, one at a time and without the
  // prepared results.
  for (const auto& word : words)
    expected.push_back(speller_->SuggestDirectly(word, IgnoreUppercase::kNo));
  // One counter for each thread: no two threads write the same element, so no lock is needed. They
  // are read only after all threads have been joined.
  std::vector<int> wrong(4, 0);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < wrong.size(); ++t) {
    threads.emplace_back([&, t] {
      for (std::size_t i = 0; i < 50; ++i) {
        // Each thread starts at a different word, thread 0 at word 0 and thread 3 at word 3, so
        // different words are in work at once. With 50 rounds over 6 words, every thread meets
        // each word at least eight times.
        const std::size_t w = (i + t) % words.size();
        (void)speller_->Check(words[w], IgnoreUppercase::kNo);
        if (speller_->Suggest(words[w], IgnoreUppercase::kNo) != expected[w]) ++wrong[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

// One dictionary is enough for Load, and words of the other language then count as wrong. Only
// when neither is found is the result null. The demand for Russian belongs to SharedSpeller,
// tested further down.
TEST(HunspellSpellerLoadTest, WorksWithOneDictionaryAndFailsWithNone) {
  fixture::TempFolder english_only;
  fixture::WriteEnglish(english_only);
  const auto speller = HunspellSpeller::Load({english_only.Path()});
  ASSERT_NE(speller, nullptr);
  EXPECT_FALSE(speller->HasRussian());
  EXPECT_TRUE(speller->HasEnglish());
  EXPECT_TRUE(speller->Check("dog", IgnoreUppercase::kNo));
  EXPECT_FALSE(speller->Check("кот", IgnoreUppercase::kNo));

  fixture::TempFolder empty;
  EXPECT_EQ(HunspellSpeller::Load({empty.Path()}), nullptr);
  EXPECT_EQ(HunspellSpeller::Load({}), nullptr);
}

// The two languages are searched for independently, so they may lie in different folders.
TEST(HunspellSpellerLoadTest, TakesEachLanguageFromTheFirstFolderThatHasIt) {
  fixture::TempFolder russian;
  fixture::WriteRussian(russian, Charset::kUtf8);
  fixture::TempFolder english;
  fixture::WriteEnglish(english);
  const auto speller = HunspellSpeller::Load({russian.Path(), english.Path()});
  ASSERT_NE(speller, nullptr);
  EXPECT_TRUE(speller->HasRussian());
  EXPECT_TRUE(speller->HasEnglish());
  EXPECT_TRUE(speller->Check("слон", IgnoreUppercase::kNo));
  EXPECT_TRUE(speller->Check("dog", IgnoreUppercase::kNo));
}

// Holds the raw text of the variable and the folder list expected from it.
struct FoldersRow {
  const char* name;
  const char* variable;
  std::vector<std::string> folders;
  friend void PrintTo(const FoldersRow& row, std::ostream* out) { *out << row.name; }
};

class DictionaryFoldersTest : public ::testing::TestWithParam<FoldersRow> {};

// The variable belongs to the whole process, so it is removed again at the end to keep it from
// reaching later tests.
TEST_P(DictionaryFoldersTest, ListsTheFoldersOfTheVariable) {
  ASSERT_EQ(setenv("TITLEPAGE_DICPATH", GetParam().variable, 1), 0);
  EXPECT_EQ(speller::DictionaryFolders(), GetParam().folders);
  unsetenv("TITLEPAGE_DICPATH");
}

// The text is split at each colon and nothing is dropped: "/a::/b" yields an empty item in the
// middle. A variable set to nothing yields one empty item, which differs from an unset variable,
// where the system folders are used.
INSTANTIATE_TEST_SUITE_P(Rows, DictionaryFoldersTest,
                         ::testing::Values(FoldersRow{"One", "/a/b", {"/a/b"}},
                                           FoldersRow{"Two", "/a:/b c", {"/a", "/b c"}},
                                           FoldersRow{"EmptyItemKept", "/a::/b", {"/a", "", "/b"}},
                                           FoldersRow{"SetToNothing", "", {""}}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(DictionaryFoldersTest, WithoutTheVariableSearchesTheSystemFolders) {
  // Also removes a value inherited from the environment in which the tests were started.
  unsetenv("TITLEPAGE_DICPATH");
  const auto folders = speller::DictionaryFolders();
  EXPECT_TRUE(Contains(folders, "/usr/share/hunspell"));
  EXPECT_TRUE(Contains(folders, "/usr/share/myspell"));
}

// SharedSpeller is loaded once per process, so each case runs in a child process of its own.
TEST(SharedSpellerDeathTest, IsNullWhenNoDictionaryCanBeLoaded) {
  // Created outside the child, so the parent owns the folder and removes it. The child leaves
  // through std::exit, which does not run the destructors of local objects.
  fixture::TempFolder empty;
  EXPECT_EXIT(
      {
        setenv("TITLEPAGE_DICPATH", empty.Path().c_str(), 1);
        std::exit(speller::SharedSpeller() == nullptr ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// English alone would call every word of a Russian topic wrong: no speller without ru_RU, so
// that the user is told which package to install.
TEST(SharedSpellerDeathTest, IsNullWithoutTheRussianDictionary) {
  fixture::TempFolder english_only;
  // The same folder is enough for HunspellSpeller::Load, as the test with one dictionary shows;
  // the stricter rule is added by SharedSpeller.
  fixture::WriteEnglish(english_only);
  EXPECT_EXIT(
      {
        setenv("TITLEPAGE_DICPATH", english_only.Path().c_str(), 1);
        std::exit(speller::SharedSpeller() == nullptr ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Comparing the two pointers proves that the second call did not load again, and the words show
// that the dictionary came from this folder: "слон" is known, while "dog" is not, as no English
// files were written.
TEST(SharedSpellerDeathTest, IsLoadedOnceAndShared) {
  fixture::TempFolder folder;
  fixture::WriteRussian(folder, Charset::kUtf8);
  // The block runs in a child process, so its environment change and the loaded speller vanish
  // with it. The verdict travels back as the exit code, 0 for success; the empty pattern puts no
  // condition on the error output.
  EXPECT_EXIT(
      {
        setenv("TITLEPAGE_DICPATH", folder.Path().c_str(), 1);
        const auto first = speller::SharedSpeller();
        unsetenv("TITLEPAGE_DICPATH");  // too late to matter: the speller is loaded
        const auto second = speller::SharedSpeller();
        const bool ok = first != nullptr && first == second &&
                        first->Check("слон", IgnoreUppercase::kNo) &&
                        !first->Check("dog", IgnoreUppercase::kNo);
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Preloading twice must be harmless, and the speller obtained afterwards must be one and the same
// object. Checking "dog" shows that the English dictionary is part of that load.
TEST(SharedSpellerDeathTest, APreloadIsTheLoadThatSharedSpellerGives) {
  fixture::TempFolder folder;
  fixture::WriteRussian(folder, Charset::kUtf8);
  fixture::WriteEnglish(folder);
  EXPECT_EXIT(
      {
        setenv("TITLEPAGE_DICPATH", folder.Path().c_str(), 1);
        speller::PreloadSharedSpeller();
        speller::PreloadSharedSpeller();
        const auto first = speller::SharedSpeller();
        const auto second = speller::SharedSpeller();
        const bool ok =
            first != nullptr && first == second && first->Check("dog", IgnoreUppercase::kNo);
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Eight threads make the first request together. If each started a load of its own, the pointers
// would differ, so all are compared with the first.
TEST(SharedSpellerDeathTest, ThreadsAskingAtOnceShareOneLoad) {
  fixture::TempFolder folder;
  fixture::WriteRussian(folder, Charset::kUtf8);
  EXPECT_EXIT(
      {
        setenv("TITLEPAGE_DICPATH", folder.Path().c_str(), 1);
        std::vector<std::shared_ptr<speller::Speller>> seen(8);
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < seen.size(); ++i) {
          // The index is captured by value because the loop changes it while threads are running.
          // Each thread fills only its own slot, and the slots are read after joining.
          threads.emplace_back([&seen, i] { seen[i] = speller::SharedSpeller(); });
        }
        for (auto& thread : threads) thread.join();
        const bool ok = seen.front() != nullptr &&
                        std::all_of(seen.begin(), seen.end(),
                                    [&](const auto& one) { return one == seen.front(); });
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
