/*
 * Checks a text word by word and reports the misspelled ones. The text is trimmed and split, each
 * word goes to a speller made by the provider, and each rejected word is collected twice: as a
 * JSON object and as a text line. The output option picks which of the two is printed, while the
 * exit code depends only on whether the list is empty.
 */
#include "cli/Spell.h"

#include <ostream>

#include "orfo/Tokenizer.h"
#include "text/Ascii.h"

namespace cli {

int Spell(word::Provider& provider, const std::string& text, const CommonOptions& options,
          std::ostream& out, std::ostream& err) {
  word::ApplicationPtr speller = provider.CreateInstance(word::InstancePurpose::kSpelling);
  if (!speller) {
    const std::string line =
        "не удалось загрузить словарь русского языка ru_RU (установите пакет hunspell-ru; "
        "английский словарь — пакет hunspell-en-us)";
    (void)ReportFailure(options, out, err, "", {7028, line}, line, kExitNoSpeller);
    return kExitNoSpeller;
  }
  Json misspelled = Json::array();
  std::string lines;
  for (const std::string& word : orfo::SplitIntoWords(text::Trim(text))) {
    const word::Result<bool> correct = speller->CheckSpelling(word, word::IgnoreUppercase::kYes);
    // A word whose check itself failed is listed too, so a failed check never passes as correct
    // spelling.
    if (correct && *correct) continue;
    // When the lookup fails the list is empty, and the word is still reported.
    const std::vector<std::string> suggestions =
        speller->GetSpellingSuggestions(word, word::IgnoreUppercase::kYes)
            .value_or(std::vector<std::string>{});
    bool escaped = false;
    Json listed = Json::array();
    for (const std::string& suggestion : suggestions)
      listed.push_back(ValidUtf8(suggestion, escaped));
    misspelled.push_back(Json{{"word", ValidUtf8(word, escaped)}, {"suggestions", listed}});
    // Word w with suggestions a and b gives "w: a, b"; without suggestions it gives "w:".
    lines += word + ":";
    for (std::size_t i = 0; i < suggestions.size(); ++i) {
      lines += (i == 0 ? " " : ", ") + suggestions[i];
    }
    lines += "\n";
  }
  (void)speller->Quit();
  // Taken before the list is moved into the JSON object below, which would leave nothing to test.
  const int exit_code = misspelled.empty() ? kExitOk : kExitMisspelled;
  // In quiet mode the exit code is the only result.
  if (options.verbosity == Verbosity::kNormal) {
    if (options.output == Output::kJson) {
      // ok: the text is spelled right, as exit code 0 says; else the error names the words.
      Json object{{"ok", misspelled.empty()}};
      if (!misspelled.empty()) {
        std::string words;
        for (const Json& each : misspelled) {
          words += (words.empty() ? "" : ", ") + each["word"].get<std::string>();
        }
        object["error"] = ErrorJson({kMisspelledNumber, "слова с ошибками: " + words});
      }
      object["misspelled"] = std::move(misspelled);
      (void)WriteJsonLine(out, object);
    } else {
      out << lines << std::flush;
    }
  }
  return exit_code;
}

}  // namespace cli
