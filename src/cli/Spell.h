#pragma once

#include <iosfwd>
#include <string>

#include "cli/Commands.h"

namespace cli {

inline constexpr int kExitMisspelled = 1;  // `spell` found a misspelled word
inline constexpr int kExitNoSpeller = 3;   // no dictionary could be loaded

// Lists the misspelled words of text in text order, each occurrence once, with the
// suggestions, through the same tokenizer and speller as the spell-check window.
// JSON: {"ok": true, "misspelled": [{"word": …, "suggestions": […]}…]}.
int Spell(word::Provider& provider, const std::string& text, const CommonOptions& options,
          std::ostream& out, std::ostream& err);

}  // namespace cli
