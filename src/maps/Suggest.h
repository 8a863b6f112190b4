#pragma once

// A first draft of a map for a template, guessed from the names of the properties its fields
// show (Russian and English words, camelCase split) and from their values' shapes (three
// capitalised words, «Фамилия И. О.», «И. О. Фамилия», a group code, a year). Every guess
// says why; a property without one is listed commented out.

#include <optional>
#include <string>
#include <vector>

#include "word/Automation.h"

namespace maps {

// One property of the document and what is guessed for it.
struct Guess {
  std::string property;                // the document's own name
  std::string value;                   // its value as text
  std::optional<std::string> pattern;  // the proposed pattern; nullopt when none fits
  std::string why;                     // in Russian: the words and shapes the guess rests on
};

// The guesses for the properties named by the document's DOCPROPERTY fields, each once, in
// the order the fields first name them; the program's own keys and the stored map left out.
[[nodiscard]] word::Result<std::vector<Guess>> SuggestMap(word::Document& document);

// The guesses as a map file: a heading comment, a line per guess with its reason as a
// comment, properties without a guess commented out.
std::string MapText(const std::vector<Guess>& guesses, const std::string& document_name);

}  // namespace maps
