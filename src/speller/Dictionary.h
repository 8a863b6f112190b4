#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class Hunspell;

namespace speller {

// Where one language's dictionary lies: its affix file and its word list.
struct DictionaryFiles {
  std::string aff;
  std::string dic;
};

// The files of language ("ru_RU", "en_US") in the first folder that holds both readable, or
// nullopt when no folder does.
std::optional<DictionaryFiles> FindDictionary(const std::vector<std::string>& folders,
                                              std::string_view language);

// The name iconv knows for a character set as a Hunspell affix file's SET line names it
// ("microsoft-cp1251" becomes "CP1251"); other names are returned as they are.
std::string IconvCharset(std::string_view hunspell_charset);

class Converter;

// One Hunspell dictionary behind a lock, spoken to in UTF-8 whatever character set its files
// are written in (the SET line of the affix file: UTF-8, KOI8-R, CP1251, ...). Words that the
// dictionary's character set cannot hold are unknown to it. Does not tell languages apart or
// know about upper case: that is the speller's business.
class Dictionary {
 public:
  // Loads the dictionary; nullptr when a file cannot be read or its character set cannot be
  // converted.
  static std::unique_ptr<Dictionary> Load(const DictionaryFiles& files);
  ~Dictionary();
  Dictionary(const Dictionary&) = delete;
  Dictionary& operator=(const Dictionary&) = delete;

  // True when the dictionary accepts the word.
  bool Spell(std::string_view word);
  // The dictionary's corrections for the word, in its order; empty when it has none.
  std::vector<std::string> Suggest(std::string_view word);
  // The character set of the files, as their SET line names it.
  const std::string& Charset() const { return charset_; }

 private:
  Dictionary(std::unique_ptr<Hunspell> hunspell, std::string charset,
             std::unique_ptr<Converter> to_dictionary, std::unique_ptr<Converter> to_utf8);

  std::mutex mutex_;  // Hunspell keeps scratch state between calls: one call at a time
  std::unique_ptr<Hunspell> hunspell_;
  std::string charset_;
  std::unique_ptr<Converter> to_dictionary_;  // both null for a UTF-8 dictionary
  std::unique_ptr<Converter> to_utf8_;
};

}  // namespace speller
