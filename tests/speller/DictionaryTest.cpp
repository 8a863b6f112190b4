/*
 * Tests one Hunspell dictionary at a time: finding its pair of files, loading it and asking it
 * about words. The same small word list is written in three character sets, and every case passes
 * and expects UTF-8, so the conversion to and from the dictionary's own set is exercised on the
 * way. Temporary folders keep the results independent of the dictionaries installed on the
 * machine.
 */
#include "speller/Dictionary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "FixtureDictionaries.h"

namespace {

using fixture::Charset;

// Suggestions are searched rather than compared as a list, since their order and number are up to
// Hunspell.
bool Contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

struct CharsetRow {
  const char* name;
  Charset charset;
  const char* set_line;
  friend void PrintTo(const CharsetRow& row, std::ostream* out) { *out << row.name; }
};

class DictionaryCharsetTest : public ::testing::TestWithParam<CharsetRow> {
 protected:
  void SetUp() override {
    // The files must be on disk before Load. A null result ends the preparation, because the tests
    // dereference the pointer.
    fixture::WriteRussian(folder_, GetParam().charset);
    dictionary_ =
        speller::Dictionary::Load({folder_.Path() + "/ru_RU.aff", folder_.Path() + "/ru_RU.dic"});
    ASSERT_NE(dictionary_, nullptr);
  }

  // Declared before the dictionary and so destroyed after it: the folder is removed only once the
  // dictionary is gone.
  fixture::TempFolder folder_;
  std::unique_ptr<speller::Dictionary> dictionary_;
};

TEST_P(DictionaryCharsetTest, ReportsTheCharsetOfItsSetLine) {
  EXPECT_EQ(dictionary_->Charset(), GetParam().set_line);
}

TEST_P(DictionaryCharsetTest, SpellsUtf8WordsWhateverTheFilesCharset) {
  EXPECT_TRUE(dictionary_->Spell("кот"));
  EXPECT_TRUE(dictionary_->Spell("слон"));
  EXPECT_TRUE(dictionary_->Spell("cot"));
  EXPECT_FALSE(dictionary_->Spell("кут"));
  EXPECT_FALSE(dictionary_->Spell("кот№"));  // № has no place in KOI8-R: unknown, no failure
}

// Both expected words differ from "кут" in one letter, and the fixture's TRY line offers о and и
// as replacements.
TEST_P(DictionaryCharsetTest, SuggestsInUtf8) {
  const auto suggestions = dictionary_->Suggest("кут");
  EXPECT_TRUE(Contains(suggestions, "кот")) << ::testing::PrintToString(suggestions);
  EXPECT_TRUE(Contains(suggestions, "кит")) << ::testing::PrintToString(suggestions);
}

// GoogleTest builds test names from the row names, so these must be unique and free of characters
// such as hyphens.
INSTANTIATE_TEST_SUITE_P(Rows, DictionaryCharsetTest,
                         ::testing::Values(CharsetRow{"Utf8", Charset::kUtf8, "UTF-8"},
                                           CharsetRow{"Koi8r", Charset::kKoi8r, "KOI8-R"},
                                           CharsetRow{"Cp1251", Charset::kCp1251,
                                                      "microsoft-cp1251"}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(DictionaryLoadTest, FailsForMissingFilesAndUnknownCharsets) {
  fixture::TempFolder folder;
  EXPECT_EQ(speller::Dictionary::Load({folder.Path() + "/ru_RU.aff", folder.Path() + "/ru_RU.dic"}),
            nullptr);
  // Both files exist here, so the failure comes from the character set and not from a missing
  // file.
  folder.Write("xx.aff", "SET NO-SUCH-CHARSET\n");
  folder.Write("xx.dic", "1\nword\n");
  EXPECT_EQ(speller::Dictionary::Load({folder.Path() + "/xx.aff", folder.Path() + "/xx.dic"}),
            nullptr);
}

TEST(FindDictionaryTest, TakesTheFirstFolderHoldingBothFiles) {
  fixture::TempFolder only_aff;
  only_aff.Write("ru_RU.aff", "SET UTF-8\n");
  // A word list of zero bytes does not count as present, so the search moves on to the next
  // folder.
  fixture::TempFolder empty_dic;
  empty_dic.Write("ru_RU.aff", "SET UTF-8\n");
  empty_dic.Write("ru_RU.dic", "");
  fixture::TempFolder complete;
  fixture::WriteRussian(complete, Charset::kUtf8);
  fixture::TempFolder later;
  fixture::WriteRussian(later, Charset::kUtf8);

  // Three candidates are passed over before the complete one: an empty folder name, a folder
  // without a word list and one whose list is empty. The later folder is complete too and shows
  // that the first match wins. The slash at the end of the third path must not be doubled in the
  // result.
  const auto found = speller::FindDictionary(
      {"", only_aff.Path(), empty_dic.Path(), complete.Path() + "/", later.Path()}, "ru_RU");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->aff, complete.Path() + "/ru_RU.aff");
  EXPECT_EQ(found->dic, complete.Path() + "/ru_RU.dic");
  EXPECT_FALSE(speller::FindDictionary({complete.Path()}, "en_US").has_value());
  EXPECT_FALSE(speller::FindDictionary({}, "ru_RU").has_value());
}

// Only names that iconv spells differently are translated; others pass through unchanged.
TEST(IconvCharsetTest, NamesHunspellCharsetsAsIconvKnowsThem) {
  EXPECT_EQ(speller::IconvCharset("microsoft-cp1251"), "CP1251");
  EXPECT_EQ(speller::IconvCharset("TIS620-2533"), "TIS-620");
  EXPECT_EQ(speller::IconvCharset("KOI8-R"), "KOI8-R");
  EXPECT_EQ(speller::IconvCharset("ISO8859-1"), "ISO8859-1");
}

}  // namespace
