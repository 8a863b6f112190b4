#pragma once

// Element names of WordprocessingML and markup compatibility under the prefixes a story part
// declares on its root (usually "w" and "mc"; Strict and other writers may choose others).

#include <cstring>
#include <string>
#include <string_view>

#include <pugixml.hpp>

namespace engine {

class WmlNames {
 public:
  // Reads the prefixes from the xmlns declarations of root; "w" and "mc" when absent.
  explicit WmlNames(pugi::xml_node root);

  // The local name of a WordprocessingML element ("r" for <w:r>), or nullptr for anything
  // else (other namespaces, text nodes).
  const char* Local(pugi::xml_node node) const {
    return node.type() == pugi::node_element ? LocalName(node.name()) : nullptr;
  }
  // The same for an element's qualified name; text nodes have "" as their name.
  const char* LocalName(const char* name) const {
    for (const char* p = w_colon_.c_str(); *p != '\0'; ++p, ++name) {
      if (*name != *p) return nullptr;
    }
    if (*name == '\0' || (w_colon_.empty() && std::strchr(name, ':') != nullptr)) return nullptr;
    return name;
  }
  // True when node is the WordprocessingML element of that local name.
  bool Is(pugi::xml_node node, const char* local) const {
    const char* name = Local(node);
    return name != nullptr && std::strcmp(name, local) == 0;
  }
  // True when node is mc:Choice or mc:Fallback.
  bool IsAlternative(pugi::xml_node node) const;
  // The same for an element's qualified name.
  bool IsAlternativeName(const char* name) const;

  // The qualified name of a WordprocessingML element or attribute ("w:r").
  std::string Qualified(std::string_view local) const;

 private:
  static const char* StripPrefix(const char* name, const std::string& prefix);

  std::string w_;        // "w", or "" for the default namespace
  std::string w_colon_;  // "w:", or ""
  std::string mc_;       // "mc"
};

// Spells every WordprocessingML name of story with the prefix its root binds the main
// namespace to (WmlNames' prefix), whatever prefix binds it where the name stands: a
// paragraph <x:p xmlns:x="…/main">, a y:fldChar whose y is declared on its run. A prefix that
// the root's spelling stands for but an element binds to another namespace is spelled anew
// there (declaration included). Names are matched by their spelling everywhere else, so this
// runs before the story is scanned. original is the part as read, when kept: without a second
// namespace declaration in it (the usual part) nothing is walked.
enum class Respelled {
  kNothing,
  // Names only: a paragraph written anew is right among the bytes read around it.
  kNames,
  // Declarations too (one added, or a prefix renamed): the story is to be written whole.
  kDeclarations,
};
Respelled NormalizeWordNames(pugi::xml_document& story, std::string_view original);

// True for the local name of a properties element (rPr, pPr, sectPr, tblPr…): "…Pr".
inline bool IsPropertiesName(const char* local) {
  if (local == nullptr) return false;
  const std::size_t length = std::strlen(local);
  return length > 2 && std::strcmp(local + length - 2, "Pr") == 0;
}

// The text of an element: its text and CDATA children, joined.
std::string TextOf(pugi::xml_node element);

}  // namespace engine
