#include "cli/Spell.h"

#include <ostream>

#include "cli/Json.h"
#include "props/Text.h"
#include "orfo/Tokenizer.h"

namespace cli {

int Spell(word::Provider& provider, const std::string& text, Output output, std::ostream& out,
          std::ostream& err) {
  word::ApplicationPtr speller = provider.CreateInstance(word::InstancePurpose::kSpelling);
  if (!speller) {
    err << "titlepage-cli: не удалось загрузить словари проверки орфографии "
           "(нужны пакеты hunspell-ru и hunspell-en-us)\n";
    return kExitNoSpeller;
  }
  bool any = false;
  if (output == Output::kJson) out << "{\"misspelled\": [";
  for (const std::string& word : orfo::SplitIntoWords(props::Trim(text))) {
    const word::Result<bool> correct = speller->CheckSpelling(word, word::IgnoreUppercase::kYes);
    if (correct && *correct) continue;
    const std::vector<std::string> suggestions =
        speller->GetSpellingSuggestions(word, word::IgnoreUppercase::kYes)
            .value_or(std::vector<std::string>{});
    if (output == Output::kJson) {
      out << (any ? ", " : "") << "{\"word\": " << JsonString(word) << ", \"suggestions\": [";
      for (std::size_t i = 0; i < suggestions.size(); ++i) {
        out << (i == 0 ? "" : ", ") << JsonString(suggestions[i]);
      }
      out << "]}";
    } else {
      out << word << ":";
      for (std::size_t i = 0; i < suggestions.size(); ++i) {
        out << (i == 0 ? " " : ", ") << suggestions[i];
      }
      out << "\n";
    }
    any = true;
  }
  if (output == Output::kJson) out << "]}\n";
  (void)speller->Quit();
  return any ? kExitMisspelled : kExitOk;
}

}  // namespace cli
