/*
 * Splits a field instruction into its kind, first argument and formatting switches in one
 * left-to-right pass. ParseFieldInstruction drives a Tokenizer whose position only moves forward,
 * and sorts each token by whether it begins with a backslash. Peek and ReadWord index the text
 * without a bounds check, so the loop tests AtEnd before calling either.
 */
#include "engine/fields/FieldInstruction.h"

#include <cstddef>

#include "text/Ascii.h"

namespace engine {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

class Tokenizer {
 public:
  explicit Tokenizer(std::string_view text) : text_(text) {}

  void SkipBlanks() {
    while (pos_ < text_.size() && IsBlank(text_[pos_])) ++pos_;
  }
  bool AtEnd() const { return pos_ >= text_.size(); }
  bool AtBlankOrEnd() const { return AtEnd() || IsBlank(text_[pos_]); }
  char Peek() const { return text_[pos_]; }

  // A switch such as \* or \@: returns the character after the backslash (0 at the end).
  char ReadSwitch() {
    ++pos_;  // the backslash
    if (AtEnd()) return 0;
    return text_[pos_++];
  }

  // A quoted or bare word starting at the current position.
  std::string ReadWord() {
    std::string word;
    if (text_[pos_] == '"') {
      ++pos_;
      while (pos_ < text_.size() && text_[pos_] != '"') {
        const char c = text_[pos_];
        // Inside quotes a backslash escapes only a quote or another backslash: "a\"b" gives a"b,
        // while "C:\dir" keeps its backslash.
        const bool escape = c == '\\' && pos_ + 1 < text_.size() &&
                            (text_[pos_ + 1] == '"' || text_[pos_ + 1] == '\\');
        word += escape ? text_[pos_ + 1] : c;
        pos_ += escape ? 2 : 1;
      }
      if (pos_ < text_.size()) ++pos_;  // the closing quote
      return word;
    }
    while (pos_ < text_.size() && !IsBlank(text_[pos_])) word += text_[pos_++];
    return word;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// The argument of \# is read although nothing stores it; left in place, it would be taken for the
// kind or the field's argument.
bool SwitchTakesArgument(char name) { return name == '*' || name == '@' || name == '#'; }

}  // namespace

bool FieldInstruction::HasTextFormat(std::string_view format) const {
  for (const std::string& written : text_formats) {
    if (text::EqualsIgnoringAsciiCase(written, format)) return true;
  }
  return false;
}

FieldInstruction ParseFieldInstruction(std::string_view instruction) {
  FieldInstruction parsed;
  Tokenizer tokens(instruction);
  bool have_kind = false;
  bool have_argument = false;
  for (tokens.SkipBlanks(); !tokens.AtEnd(); tokens.SkipBlanks()) {
    if (tokens.Peek() == '\\') {
      const char name = tokens.ReadSwitch();
      if (!SwitchTakesArgument(name)) continue;
      // The argument may be glued to the switch (\*Upper) or follow after blanks.
      if (tokens.AtBlankOrEnd()) tokens.SkipBlanks();
      if (tokens.AtEnd()) break;
      std::string argument = tokens.ReadWord();
      if (name == '*') {
        parsed.text_formats.push_back(std::move(argument));
      } else if (name == '@') {
        // A repeated \@ overwrites the earlier picture, whereas \* arguments accumulate.
        parsed.date_picture = std::move(argument);
      }
      continue;
    }
    std::string word = tokens.ReadWord();
    if (!have_kind) {
      parsed.kind = text::ToAsciiUpper(word);
      have_kind = true;
    } else if (!have_argument) {
      parsed.argument = std::move(word);
      // The flag, not an emptiness test, marks the argument as taken: in DOCPROPERTY "" Title the
      // argument stays empty and Title is ignored.
      have_argument = true;
    }
  }
  return parsed;
}

}  // namespace engine
