#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "speller/Dictionary.h"
#include "speller/Speller.h"
#include "speller/SuggestionsAhead.h"

namespace speller {

// The speller over a Russian and an English Hunspell dictionary, either of which may be
// missing. A word is correct when either accepts it; suggestions are the Russian ones, then
// the English ones not given already (a word in one alphabet only asks only the dictionary of
// that alphabet). Every word that Check rejects has its suggestions
// computed ahead on a worker thread, so that Suggest usually only looks them up.
class HunspellSpeller final : public Speller {
 public:
  // Loads ru_RU and en_US from the first of the folders that holds each, the two in
  // parallel; nullptr when neither loads.
  static std::shared_ptr<HunspellSpeller> Load(const std::vector<std::string>& folders);

  HunspellSpeller(std::unique_ptr<Dictionary> russian, std::unique_ptr<Dictionary> english);

  bool Check(std::string_view word, IgnoreUppercase ignore_uppercase) override;
  std::vector<std::string> Suggest(std::string_view word,
                                   IgnoreUppercase ignore_uppercase) override;

  // The suggestions as computed now, bypassing what was computed ahead.
  std::vector<std::string> SuggestDirectly(std::string_view word, IgnoreUppercase ignore_uppercase);
  // True when the suggestions for the word were computed ahead and are waiting.
  bool SuggestionsReady(std::string_view word, IgnoreUppercase ignore_uppercase) const;
  // Blocks until every suggestion started ahead is computed.
  void WaitForSuggestionsAhead();

  bool HasRussian() const { return russian_ != nullptr; }
  bool HasEnglish() const { return english_ != nullptr; }

 private:
  bool Accepts(std::string_view word, IgnoreUppercase ignore_uppercase);
  bool InDictionary(std::string_view word);

  std::unique_ptr<Dictionary> russian_;
  std::unique_ptr<Dictionary> english_;
  SuggestionsAhead ahead_;  // last, so that its worker stops before the dictionaries go
};

}  // namespace speller
