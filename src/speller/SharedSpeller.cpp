#include <cstdlib>
#include <string>
#include <vector>

#include "speller/HunspellSpeller.h"
#include "speller/Speller.h"

namespace speller {

std::vector<std::string> DictionaryFolders() {
  if (const char* listed = std::getenv("TITLEPAGE_DICPATH")) {
    std::vector<std::string> folders;
    std::string rest(listed);
    for (std::size_t colon = rest.find(':'); colon != std::string::npos; colon = rest.find(':')) {
      folders.push_back(rest.substr(0, colon));
      rest.erase(0, colon + 1);
    }
    folders.push_back(rest);
    return folders;
  }
  return {"/usr/share/hunspell",       "/usr/share/myspell",       "/usr/share/myspell/dicts",
          "/usr/local/share/hunspell", "/usr/local/share/myspell", "/usr/lib/hunspell"};
}

std::shared_ptr<Speller> SharedSpeller() {
  static const std::shared_ptr<HunspellSpeller> shared = HunspellSpeller::Load(DictionaryFolders());
  return shared;
}

}  // namespace speller
