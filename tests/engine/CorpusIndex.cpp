/*
 * Turns FIELDS.txt into a map of documents in one pass and lists the corpus files found on disk.
 * ReadCorpusIndex keeps a pointer to the document named by the last "== " heading, and the lines
 * below it add to that document, so their order matters. Quoted text goes through
 * DecodePythonString, which moves the position past the literal so that the caller can go on from
 * there. A line that doesn't parse is skipped, so a damaged index shows up as missing entries and
 * not as an error.
 */
#include "CorpusIndex.h"

#include <algorithm>
#include <fstream>

#include "text/Utf8.h"

#ifndef TITLEPAGE_CORPUS_DIR
#error "the CMake test helper defines TITLEPAGE_CORPUS_DIR"
#endif

namespace engine::testing {
namespace {

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads exactly the given number of hex digits, high digit first: "1F" gives 1 * 16 + 15 = 31.
// Eight digits just fill the 32 bits of char32_t.
std::optional<char32_t> HexRun(const std::string& text, std::size_t& pos, int digits) {
  char32_t value = 0;
  for (int i = 0; i < digits; ++i, ++pos) {
    if (pos >= text.size() || Hex(text[pos]) < 0) return std::nullopt;
    value = value * 16 + static_cast<char32_t>(Hex(text[pos]));
  }
  return value;
}

void SkipBlanks(const std::string& text, std::size_t& pos) {
  while (pos < text.size() && text[pos] == ' ') ++pos;
}

}  // namespace

std::optional<std::string> DecodePythonString(const std::string& text, std::size_t& pos) {
  if (pos >= text.size() || (text[pos] != '\'' && text[pos] != '"')) return std::nullopt;
  const char quote = text[pos++];
  std::string out;
  while (pos < text.size() && text[pos] != quote) {
    if (text[pos] != '\\') {
      out += text[pos++];
      continue;
    }
    ++pos;
    if (pos >= text.size()) return std::nullopt;
    const char escape = text[pos++];
    std::optional<char32_t> code;
    switch (escape) {
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'x':
        code = HexRun(text, pos, 2);
        break;
      case 'u':
        code = HexRun(text, pos, 4);
        break;
      case 'U':
        code = HexRun(text, pos, 8);
        break;
      default:
        out += escape;
    }
    // For n, r and t an empty code is normal; after x, u or U it means a broken digit run, which
    // fails the whole literal.
    if (escape == 'x' || escape == 'u' || escape == 'U') {
      if (!code) return std::nullopt;
      text::AppendUtf8(out, *code);
    }
  }
  // The text ended before the closing quote.
  if (pos >= text.size()) return std::nullopt;
  ++pos;
  return out;
}

// Takes the word after DOCPROPERTY, whose length is the 11 skipped below. A quoted name may hold
// blanks and runs to the next quote; a bare one ends at the next blank or at the end of the
// instruction.
std::string CorpusField::PropertyName() const {
  std::size_t at = instruction.find("DOCPROPERTY");
  if (at == std::string::npos) return {};
  at += 11;
  while (at < instruction.size() && instruction[at] == ' ') ++at;
  if (at < instruction.size() && instruction[at] == '"') {
    const std::size_t end = instruction.find('"', at + 1);
    return instruction.substr(at + 1, end - at - 1);
  }
  const std::size_t end = instruction.find(' ', at);
  return instruction.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

std::filesystem::path CorpusFolder() { return std::filesystem::path(TITLEPAGE_CORPUS_DIR); }

std::map<std::string, CorpusDocument> ReadCorpusIndex() {
  std::map<std::string, CorpusDocument> documents;
  std::ifstream in(CorpusFolder() / "FIELDS.txt");
  std::string line;
  CorpusDocument* current = nullptr;
  while (std::getline(in, line)) {
    if (line.rfind("== ", 0) == 0) {
      const std::size_t app = line.find(" app: ");
      // Cleared before the check below, so that lines under a skipped heading don't land in the
      // document before it.
      current = nullptr;
      if (app == std::string::npos) continue;  // a legacy .doc: not read by this engine
      std::string file = line.substr(3, app - 3);
      if (file.find('/') == std::string::npos) file = "word/" + file;
      // The pointer stays valid while more documents are added, since a std::map doesn't move its
      // elements.
      current = &documents[file];
      current->file = file;
      continue;
    }
    if (current == nullptr) continue;
    std::size_t pos = 0;
    SkipBlanks(line, pos);
    if (pos >= line.size()) continue;
    if (line[pos] == '\'' || line[pos] == '"') {
      std::optional<std::string> name = DecodePythonString(line, pos);
      SkipBlanks(line, pos);
      const std::size_t type_end = line.find(' ', pos);
      if (!name || type_end == std::string::npos) continue;
      const std::string type = line.substr(pos, type_end - pos);
      pos = type_end;
      SkipBlanks(line, pos);
      std::optional<std::string> value = DecodePythonString(line, pos);
      if (value) current->properties.push_back(CorpusProperty{*name, type, *value});
      continue;
    }
    // "word/document.xml [complex] ' DOCPROPERTY …' => 'result'"
    const std::size_t bracket = line.find(" [", pos);
    const std::size_t arrow = line.find("' => ");
    if (bracket == std::string::npos || line.find("] ", bracket) == std::string::npos) continue;
    if (arrow == std::string::npos && line.find("\" => ") == std::string::npos) continue;
    CorpusField field;
    field.part = line.substr(pos, bracket - pos);
    std::size_t at = line.find("] ", bracket) + 2;
    std::optional<std::string> instruction = DecodePythonString(line, at);
    // The arrow must follow the literal directly; the earlier search for it just weeds out other
    // lines.
    if (!instruction || line.compare(at, 4, " => ") != 0) continue;
    at += 4;
    std::optional<std::string> result = DecodePythonString(line, at);
    if (!result) continue;
    field.instruction = *instruction;
    field.result = *result;
    current->fields.push_back(std::move(field));
  }
  return documents;
}

// The extension includes its dot. The error code makes a missing folder give an empty list instead
// of an exception. Sorting is needed because a directory is listed in no fixed order.
std::vector<std::string> CorpusFiles(const std::string& subfolder, const std::string& extension) {
  std::vector<std::string> files;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(CorpusFolder() / subfolder, error)) {
    if (entry.path().extension() == extension) {
      files.push_back(subfolder + "/" + entry.path().filename().string());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace engine::testing
