#include "speller/HunspellSpeller.h"

#include <algorithm>
#include <exception>
#include <future>
#include <utility>

#include "speller/WordText.h"

// Hunspell builds a process-wide Unicode case table, without a lock, when a UTF-8 dictionary
// starts loading (and counts its users). Two dictionaries loading in parallel could race on
// building it, so it is built once on the calling thread beforehand; that reference is never
// given back, which keeps the table from being freed under a dictionary still in use. The
// function is exported by the library but declared in no installed header.
void initialize_utf_tbl() __attribute__((weak));

namespace speller {
namespace {

std::unique_ptr<Dictionary> LoadIfFound(const std::optional<DictionaryFiles>& files) {
  return files ? Dictionary::Load(*files) : nullptr;
}

void Append(std::vector<std::string>& into, std::vector<std::string> from) {
  for (std::string& item : from) {
    if (std::find(into.begin(), into.end(), item) == into.end()) into.push_back(std::move(item));
  }
}

}  // namespace

std::shared_ptr<HunspellSpeller> HunspellSpeller::Load(const std::vector<std::string>& folders) {
  const auto russian_files = FindDictionary(folders, "ru_RU");
  const auto english_files = FindDictionary(folders, "en_US");
  if (!russian_files && !english_files) return nullptr;
  if (initialize_utf_tbl != nullptr) initialize_utf_tbl();

  std::unique_ptr<Dictionary> english;
  std::future<std::unique_ptr<Dictionary>> english_loading;
  if (english_files && initialize_utf_tbl != nullptr) {
    try {
      english_loading = std::async(std::launch::async, LoadIfFound, english_files);
    } catch (const std::exception&) {
      // No second thread: both load here, one after the other.
    }
  }
  std::unique_ptr<Dictionary> russian = LoadIfFound(russian_files);
  english = english_loading.valid() ? english_loading.get() : LoadIfFound(english_files);
  if (!russian && !english) return nullptr;
  return std::make_shared<HunspellSpeller>(std::move(russian), std::move(english));
}

HunspellSpeller::HunspellSpeller(std::unique_ptr<Dictionary> russian,
                                 std::unique_ptr<Dictionary> english)
    : russian_(std::move(russian)),
      english_(std::move(english)),
      ahead_([this](const std::string& word, IgnoreUppercase ignore_uppercase) {
        return SuggestDirectly(word, ignore_uppercase);
      }) {}

bool HunspellSpeller::Check(std::string_view word, IgnoreUppercase ignore_uppercase) {
  if (Accepts(word, ignore_uppercase)) return true;
  ahead_.Start(word, ignore_uppercase);
  return false;
}

std::vector<std::string> HunspellSpeller::Suggest(std::string_view word,
                                                  IgnoreUppercase ignore_uppercase) {
  return ahead_.Get(word, ignore_uppercase);
}

std::vector<std::string> HunspellSpeller::SuggestDirectly(std::string_view word,
                                                          IgnoreUppercase ignore_uppercase) {
  if (Accepts(word, ignore_uppercase)) return {};
  const WordParts parts = SplitPunctuation(word);
  // A word in Latin letters only is not looked for among the Russian words, nor one in
  // Cyrillic only among the English ones: neither dictionary holds the other alphabet, and
  // asking it costs a third of the time for nothing.
  const Letters letters = LettersOf(parts.core);
  std::vector<std::string> suggestions;
  if (russian_ && letters != Letters::kLatinOnly)
    Append(suggestions, russian_->Suggest(parts.core));
  if (english_ && letters != Letters::kCyrillicOnly) {
    Append(suggestions, english_->Suggest(parts.core));
  }
  if (!parts.before.empty() || !parts.after.empty()) {
    for (std::string& suggestion : suggestions) {
      suggestion = std::string(parts.before) + suggestion + std::string(parts.after);
    }
  }
  return suggestions;
}

bool HunspellSpeller::SuggestionsReady(std::string_view word,
                                       IgnoreUppercase ignore_uppercase) const {
  return ahead_.IsReady(word, ignore_uppercase);
}

void HunspellSpeller::WaitForSuggestionsAhead() { ahead_.WaitUntilIdle(); }

bool HunspellSpeller::Accepts(std::string_view word, IgnoreUppercase ignore_uppercase) {
  if (word.empty()) return true;
  if (ignore_uppercase == IgnoreUppercase::kYes && !HasLowerCase(word)) return true;
  if (InDictionary(word)) return true;
  const WordParts parts = SplitPunctuation(word);
  if (parts.core.size() == word.size()) return false;
  return parts.core.empty() || InDictionary(parts.core);
}

bool HunspellSpeller::InDictionary(std::string_view word) {
  return (russian_ && russian_->Spell(word)) || (english_ && english_->Spell(word));
}

}  // namespace speller
