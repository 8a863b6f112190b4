#pragma once

// The parts of a field instruction that the field updater needs: the field's kind, its first
// argument (for DOCPROPERTY, the property name) and the formatting switches.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

struct FieldInstruction {
  // The first word, upper-cased ("DOCPROPERTY", "PAGE"); "" for a blank instruction.
  std::string kind;
  // The first argument after the kind with its quotes removed and \" \\ unescaped; "" if none.
  std::string argument;
  // The arguments of the \* switches in the order written ("Upper", "MERGEFORMAT").
  std::vector<std::string> text_formats;
  // The argument of the \@ switch (a date-time picture), when there is one.
  std::optional<std::string> date_picture;

  // True for a DOCPROPERTY field.
  bool IsDocProperty() const { return kind == "DOCPROPERTY"; }
  // True when a \* switch names format (compared without regard to ASCII case).
  bool HasTextFormat(std::string_view format) const;
};

// Splits an instruction as Word reads it: blank-separated words, "quoted" words that may hold
// blanks, backslash switches whose argument may follow with or without a blank. Never fails:
// an unterminated quote runs to the end of the text.
FieldInstruction ParseFieldInstruction(std::string_view instruction);

}  // namespace engine
