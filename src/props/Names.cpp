/*
 * Cuts a typed name into words, joins the third and later words into one patronymic, then sets the
 * case of each part and builds the full name from the results.
 */
#include "props/Names.h"

#include <vector>

#include "props/Text.h"

namespace props {
namespace {

std::vector<std::string_view> SplitWords(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t start = 0;
  // A start equal to the size is still examined and finds no word; the step past end then stops
  // the loop. Runs of blanks yield no empty words.
  while (start <= text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) words.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

// ProperCase of each hyphen-joined piece: a compound name keeps a capital after its hyphen
// («петрова-водкина» → Петрова-Водкина).
std::string NameCase(std::string_view word) {
  std::string out;
  std::size_t start = 0;
  for (std::size_t hyphen = word.find('-'); hyphen != std::string_view::npos;
       hyphen = word.find('-', start)) {
    out += ProperCase(word.substr(start, hyphen - start));
    out += '-';
    start = hyphen + 1;
  }
  out += ProperCase(word.substr(start));
  return out;
}

}  // namespace

bool SplitFullName(std::string_view input, NameParts& parts) {
  parts = NameParts{};
  if (input.empty()) return false;

  const std::vector<std::string_view> words = SplitWords(input);
  std::string patronymic;
  for (std::size_t i = 2; i < words.size(); ++i) {
    if (!patronymic.empty()) patronymic += ' ';
    patronymic.append(words[i]);
  }
  parts.surname = !words.empty() ? NameCase(words[0]) : "";
  parts.first_name = words.size() > 1 ? NameCase(words[1]) : "";
  // Case is set after joining, and only hyphens begin a new piece, so «МАМЕД ОГЛЫ» becomes «Мамед
  // оглы».
  parts.patronymic = NameCase(patronymic);
  parts.full_name = parts.surname + ' ' + parts.first_name + ' ' + parts.patronymic;
  return true;
}

}  // namespace props
