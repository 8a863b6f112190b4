#pragma once

#include <iosfwd>
#include <string>

#include "cli/Commands.h"

namespace cli {

inline constexpr int kExitMisspelled = 1;  // `spell` found a misspelled word
inline constexpr int kExitNoSpeller = 3;   // no dictionary could be loaded

// Lists the misspelled words of text in text order, each occurrence once, with the
// suggestions, through the same tokenizer and speller as the spell-check window.
int Spell(word::Provider& provider, const std::string& text, Output output, std::ostream& out,
          std::ostream& err);

}  // namespace cli
