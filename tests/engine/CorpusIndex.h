#pragma once

// The shared corpus's FIELDS.txt read into a table: per document, the custom properties it
// holds (name, type, value) and its DOCPROPERTY fields (part, instruction, cached result).

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace engine::testing {

struct CorpusProperty {
  std::string name;
  std::string type;   // "lpwstr", "i4", "bool", "filetime", "r8"…
  std::string value;  // as the index writes it
};

struct CorpusField {
  std::string part;         // "word/document.xml"
  std::string instruction;  // " DOCPROPERTY \"Text Property\"  \\* MERGEFORMAT "
  std::string result;       // what Word cached
  // The property the instruction names (quotes removed).
  std::string PropertyName() const;
};

struct CorpusDocument {
  std::string file;  // relative to the corpus folder: "word/x.docx", "libreoffice/y.docx"
  std::vector<CorpusProperty> properties;
  std::vector<CorpusField> fields;
};

// The corpus folder the build names.
std::filesystem::path CorpusFolder();
// Every Word Open XML document the index describes, by its relative file name.
std::map<std::string, CorpusDocument> ReadCorpusIndex();
// The .docx files of one corpus subfolder, sorted.
std::vector<std::string> CorpusFiles(const std::string& subfolder, const std::string& extension);

// Decodes a Python string literal ('…' or "…") starting at text[pos]; advances pos.
std::optional<std::string> DecodePythonString(const std::string& text, std::size_t& pos);

}  // namespace engine::testing
