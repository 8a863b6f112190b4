// libhunspell called directly, as the baseline of titlepage-cli spell: the same library and
// dictionaries, with none of the hunspell command's own reading and writing of lines.
//
//   bench_hunspell check|suggest < TEXT
//
// Loads ru_RU and en_US from /usr/share/hunspell, splits standard input into words (runs of
// letters, digits, hyphens and apostrophes; everything else separates) and prints each word
// that neither dictionary accepts, one a line; with suggest, followed by ": " and the
// suggestions of the Russian dictionary, then of the English one, joined by ", ".

#include <hunspell.hxx>

#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

bool IsSeparator(unsigned char c) {
  // Multi-byte UTF-8 sequences are letters here: the texts are Russian and English words.
  return c < 0x80 && !(c == '-' || c == '\'' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
                       (c >= 'a' && c <= 'z'));
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "check";
  if (mode != "check" && mode != "suggest") {
    std::fprintf(stderr, "usage: bench_hunspell check|suggest < TEXT\n");
    return 2;
  }
  Hunspell russian("/usr/share/hunspell/ru_RU.aff", "/usr/share/hunspell/ru_RU.dic");
  Hunspell english("/usr/share/hunspell/en_US.aff", "/usr/share/hunspell/en_US.dic");
  const std::string text(std::istreambuf_iterator<char>(std::cin), {});
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && IsSeparator(static_cast<unsigned char>(text[at]))) ++at;
    std::size_t end = at;
    while (end < text.size() && !IsSeparator(static_cast<unsigned char>(text[end]))) ++end;
    if (end == at) break;
    const std::string word = text.substr(at, end - at);
    at = end;
    if (russian.spell(word) || english.spell(word)) continue;
    out += word;
    if (mode == "suggest") {
      std::vector<std::string> all = russian.suggest(word);
      for (std::string& more : english.suggest(word)) all.push_back(std::move(more));
      out += ":";
      for (std::size_t i = 0; i < all.size(); ++i) out += (i == 0 ? " " : ", ") + all[i];
    }
    out += '\n';
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return out.empty() ? 0 : 1;
}
