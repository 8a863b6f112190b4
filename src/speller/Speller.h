#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace speller {

enum class IgnoreUppercase { kNo, kYes };

// Checks the spelling of single words (UTF-8) and suggests corrections. Safe to call from
// several threads at once.
class Speller {
 public:
  virtual ~Speller() = default;

  // True when a dictionary accepts the word or, with kYes, when it has no lower-case letter.
  // Punctuation around a word (guillemets, a dash) does not make it wrong: «слово» is checked
  // as слово. An empty word is correct.
  virtual bool Check(std::string_view word, IgnoreUppercase ignore_uppercase) = 0;
  // Corrections for a word that Check rejects, best first, no duplicates, with the word's
  // surrounding punctuation kept; empty for a word Check accepts and when there are none.
  virtual std::vector<std::string> Suggest(std::string_view word,
                                           IgnoreUppercase ignore_uppercase) = 0;
};

// The folders searched for the dictionaries, in order: those listed in the environment
// variable TITLEPAGE_DICPATH (separated by ":") when it is set, even to nothing; otherwise
// the system's usual Hunspell and MySpell folders.
std::vector<std::string> DictionaryFolders();

// The process-wide speller over the Russian (ru_RU) and English (en_US) dictionaries of
// DictionaryFolders(), both loaded once, in parallel, on the first call; every caller shares
// it. nullptr when the Russian dictionary cannot be loaded (English alone would reject every
// word of a Russian topic).
std::shared_ptr<Speller> SharedSpeller();

// Starts loading the process-wide speller on a thread of its own and returns at once, so that
// a program can have it ready before its first spell check; SharedSpeller then waits for that
// load instead of starting one. Calling it again, or after SharedSpeller, does nothing.
void PreloadSharedSpeller();

}  // namespace speller
