#include <cstdlib>
#include <exception>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "speller/HunspellSpeller.h"
#include "speller/Speller.h"

namespace speller {
namespace {

using Loading = std::shared_future<std::shared_ptr<HunspellSpeller>>;

struct SharedLoading {
  std::once_flag started;
  Loading speller;
};

// Never destroyed: freeing the two dictionaries would only make the program's exit about a
// tenth of a second slower, and a worker may still be busy with them.
SharedLoading& Shared() {
  static auto* const shared = new SharedLoading;
  return *shared;
}

// Starts the one load of the process, on a thread of its own or (deferred) on the first
// thread that waits for it.
void StartLoading(std::launch policy) {
  std::call_once(Shared().started, [policy] {
    // A topic is Russian: English alone would call every word of it wrong, so without the
    // Russian dictionary there is no speller.
    const auto load = [] {
      std::shared_ptr<HunspellSpeller> speller = HunspellSpeller::Load(DictionaryFolders());
      return speller && speller->HasRussian() ? speller : nullptr;
    };
    try {
      Shared().speller = std::async(policy, load).share();
    } catch (const std::exception&) {
      Shared().speller = std::async(std::launch::deferred, load).share();  // no thread to be had
    }
  });
}

}  // namespace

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

void PreloadSharedSpeller() { StartLoading(std::launch::async); }

std::shared_ptr<Speller> SharedSpeller() {
  StartLoading(std::launch::deferred);
  return Shared().speller.get();
}

}  // namespace speller
