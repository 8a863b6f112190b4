// The speller over the system's own ru_RU and en_US (hunspell-ru, hunspell-en-us).

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "speller/HunspellSpeller.h"
#include "speller/Speller.h"

namespace {

using speller::IgnoreUppercase;

// Loading the dictionaries is done once for the suite, and the tests share the one speller through
// a static pointer.
class SystemDictionariesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    speller_ = speller::HunspellSpeller::Load(speller::DictionaryFolders());
  }
  static void TearDownTestSuite() { speller_.reset(); }
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so the bodies may use speller_
    // without a null check.
    ASSERT_NE(speller_, nullptr) << "hunspell-ru and hunspell-en-us are not installed";
    ASSERT_TRUE(speller_->HasRussian());
    ASSERT_TRUE(speller_->HasEnglish());
  }

  static std::shared_ptr<speller::HunspellSpeller> speller_;
};

std::shared_ptr<speller::HunspellSpeller> SystemDictionariesTest::speller_;

struct WordRow {
  const char* name;
  std::string word;
  bool correct;
  // GoogleTest finds this function by argument lookup and shows the row's name instead of dumping
  // its bytes.
  friend void PrintTo(const WordRow& row, std::ostream* out) { *out << row.name; }
};

class SystemWordTest : public SystemDictionariesTest,
                       public ::testing::WithParamInterface<WordRow> {};

// Upper case is ignored for every row. The flag can matter only for СУБД, the one word here
// without a small letter.
TEST_P(SystemWordTest, ChecksAsAUserExpects) {
  EXPECT_EQ(speller_->Check(GetParam().word, IgnoreUppercase::kYes), GetParam().correct);
}

// The generator at the end names each test after its row. GoogleTest wants unique names of ASCII
// letters and digits there, so the words themselves could not serve.
INSTANTIATE_TEST_SUITE_P(Rows, SystemWordTest,
                         ::testing::Values(WordRow{"RussianWord", "системы", true},
                                           WordRow{"WordWithYo", "учёта", true},
                                           WordRow{"CapitalisedRussian", "Разработка", true},
                                           WordRow{"EnglishWord", "web", true},
                                           WordRow{"EnglishName", "PostgreSQL", true},
                                           WordRow{"Abbreviation", "СУБД", true},
                                           WordRow{"MisspeltRussian", "Разроботка", false},
                                           WordRow{"MisspeltAdjective", "информационой", false},
                                           WordRow{"MisspeltEnglish", "databse", false}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(SystemDictionariesTest, OffersTheCorrectionsOfMisspeltTopicWords) {
  const auto first = speller_->Suggest("Разроботка", IgnoreUppercase::kYes);
  // The correction may stand anywhere in the list, since its place depends on the installed
  // dictionary. The whole list is printed on failure.
  EXPECT_NE(std::find(first.begin(), first.end(), "Разработка"), first.end())
      << ::testing::PrintToString(first);
  const auto second = speller_->Suggest("информационой", IgnoreUppercase::kYes);
  EXPECT_NE(std::find(second.begin(), second.end(), "информационной"), second.end())
      << ::testing::PrintToString(second);
  const auto english = speller_->Suggest("databse", IgnoreUppercase::kYes);
  EXPECT_NE(std::find(english.begin(), english.end(), "database"), english.end())
      << ::testing::PrintToString(english);
}

}  // namespace
