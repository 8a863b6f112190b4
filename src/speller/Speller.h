#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace speller {

enum class IgnoreUppercase { kNo, kYes };

// Checks the spelling of single words (UTF-8) and suggests corrections.
class Speller {
 public:
  virtual ~Speller() = default;

  // True when a dictionary accepts the word or, with kYes, when it has no lower-case letter.
  virtual bool Check(std::string_view word, IgnoreUppercase ignore_uppercase) = 0;
  // Corrections for the word, best first, no duplicates; empty when there are none.
  virtual std::vector<std::string> Suggest(std::string_view word,
                                           IgnoreUppercase ignore_uppercase) = 0;
};

// The process-wide speller over the system's Russian and English dictionaries, loaded once,
// lazily and thread-safely, on the first call; nullptr when no dictionary can be loaded.
std::shared_ptr<Speller> SharedSpeller();

}  // namespace speller
