/*
 * Gives the WordprocessingML names of a parsed story one spelling and answers which names belong
 * to that vocabulary. A WmlNames reads the prefixes from the root's declarations, and that reading
 * also fixes the prefix everything is respelled to. NormalizeWordNames first compares the "xmlns"
 * count of the raw bytes with the root's own declarations; if there may be more, a Normalizer
 * walks the elements below the root and renames them in place, keeping a stack of the bindings in
 * force. Its outcome tells the caller whether only names or also declarations were altered.
 */
#include "engine/fields/WmlNames.h"

#include <string.h>

#include <vector>

namespace engine {
namespace {

constexpr std::string_view kWordTransitional =
    "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr std::string_view kWordStrict = "http://purl.oclc.org/ooxml/wordprocessingml/main";
constexpr std::string_view kMarkupCompatibility =
    "http://schemas.openxmlformats.org/markup-compatibility/2006";

// Transitional and Strict count as the same vocabulary here, so a prefix bound to either one is
// respelled to the root's.
bool IsWordNamespace(std::string_view uri) {
  return uri == kWordTransitional || uri == kWordStrict;
}

// The prefix of a qualified name ("" for none) and its local part.
std::pair<std::string_view, std::string_view> SplitName(std::string_view name) {
  // The returned views point into name, so its characters must stay put while they are used. "w:r"
  // gives "w" and "r"; "r" gives an empty prefix and "r".
  const std::size_t colon = name.find(':');
  if (colon == std::string_view::npos) return {{}, name};
  return {name.substr(0, colon), name.substr(colon + 1)};
}

// The namespace declarations in force at one element, innermost last.
struct Binding {
  std::string prefix;  // as written; "" for the default namespace
  std::string uri;
  std::string spelled;  // the prefix the names it binds are now written with
  // 0 for the root's declarations, 1 for those of its children and so on; the walk drops a binding
  // by this number once it has left the element.
  std::size_t depth;
};

// Walks the tree below the root once, keeping bindings_ as a stack. Each binding holds the prefix
// as read and as now written, because names further down still use the old prefix while their
// declaration may already have been renamed.
class Normalizer {
 public:
  explicit Normalizer(pugi::xml_node root) : names_(root) {
    // Gets the root's prefix by qualifying a one-letter name and cutting it back: "w:x" becomes
    // "w:" and then "w"; under the default namespace "x" becomes "".
    canonical_ = names_.Qualified("x");
    canonical_.resize(canonical_.size() - 1);        // "w:" or ""
    if (!canonical_.empty()) canonical_.pop_back();  // "w"
    for (pugi::xml_attribute attribute : root.attributes()) {
      const std::string_view name = attribute.name();
      if (name == "xmlns" || name.substr(0, 6) == "xmlns:") {
        const std::string prefix(name == "xmlns" ? std::string_view() : name.substr(6));
        // Depth 0 keeps these in force for the whole walk, since elements are visited from depth 1
        // on.
        bindings_.push_back({prefix, attribute.value(), prefix, 0});
      }
    }
  }

  void Run(pugi::xml_node root) {
    // Iterative: a hostile part may nest elements a million deep.
    std::size_t depth = 1;
    pugi::xml_node node = root.first_child();
    while (node) {
      // Bindings of this depth or deeper come from an earlier sibling or its descendants and must
      // go before the element adds its own, or they would shadow the right ones.
      if (node.type() == pugi::node_element) {
        while (!bindings_.empty() && bindings_.back().depth >= depth) bindings_.pop_back();
        Element(node, depth);
        if (node.first_child()) {
          node = node.first_child();
          ++depth;
          continue;
        }
      }
      // No child to enter: climb until a node has a next sibling, lowering depth with each step.
      // Reaching the root means that everything below it has been visited.
      while (node && !node.next_sibling()) {
        node = node.parent();
        --depth;
        if (node == root) return;
      }
      if (node) node = node.next_sibling();
    }
  }

 private:
  const Binding* Find(std::string_view prefix) const {
    // Searches from the back so that an inner declaration hides an outer one of the same prefix.
    // It compares the prefix as written in the source, which names not yet visited still carry.
    for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it) {
      if (it->prefix == prefix) return &*it;
    }
    return nullptr;
  }
  // True when the canonical prefix, as now spelled, binds the main namespace here.
  bool CanonicalBindsWord() const {
    // Compares the new spelling instead: a "w" redeclared for another namespace is now spelled
    // "wn1", so the root's "w" counts again beneath it.
    for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it) {
      if (it->spelled == canonical_) return IsWordNamespace(it->uri);
    }
    return false;
  }
  std::string FreshPrefix() {
    std::string prefix;
    // The counter is never reset, so each redeclaration gets a different prefix, and a number
    // whose prefix is already bound at this point is skipped.
    do {
      prefix = "wn" + std::to_string(++fresh_);
    } while (Find(prefix) != nullptr);
    return prefix;
  }
  // The name to write for a qualified name: the canonical prefix for the main namespace, a
  // prefix of its own for another one the canonical spelling stood for. is_attribute: an
  // unprefixed attribute is in no namespace.
  std::string Spelled(std::string_view name, bool is_attribute) const {
    const auto [prefix, local] = SplitName(name);
    if (is_attribute && prefix.empty()) return std::string(name);
    const Binding* binding = Find(prefix);
    // A prefix without a declaration in force has no known namespace, so the name stays as it is.
    if (binding == nullptr) return std::string(name);
    if (IsWordNamespace(binding->uri)) {
      return canonical_.empty() ? std::string(local) : canonical_ + ":" + std::string(local);
    }
    // With "w" for the main namespace and an element binding w to another one, w:a below it
    // becomes wn1:a, while x:p with x bound to the main namespace becomes w:p. Other prefixes come
    // out unchanged.
    if (binding->spelled == binding->prefix) return std::string(name);
    return binding->spelled.empty() ? std::string(local)
                                    : binding->spelled + ":" + std::string(local);
  }

  void Element(pugi::xml_node element, std::size_t depth) {
    bool declares_word = false;
    // All declarations are read before any name is respelled, because they apply to the element's
    // own name and to its attributes whatever their order.
    for (pugi::xml_attribute attribute = element.first_attribute(); attribute;
         attribute = attribute.next_attribute()) {
      const std::string_view name = attribute.name();
      if (name != "xmlns" && name.substr(0, 6) != "xmlns:") continue;
      // A copy, since set_name below may replace the characters that name points to while the
      // prefix is still needed afterwards.
      const std::string prefix(name == "xmlns" ? std::string_view() : name.substr(6));
      Binding binding{prefix, attribute.value(), prefix, depth};
      if (prefix == canonical_ && !IsWordNamespace(binding.uri)) {
        // The canonical spelling would mean another namespace here: that one gets a prefix
        // of its own.
        binding.spelled = FreshPrefix();
        attribute.set_name(("xmlns:" + binding.spelled).c_str());
        changed_ = true;
        redeclared_ = true;
      }
      declares_word = declares_word || (IsWordNamespace(binding.uri) && prefix != canonical_);
      bindings_.push_back(std::move(binding));
    }
    // Happens when the main namespace is declared here under another prefix and the canonical one
    // is not bound to it, as when the root declares no main namespace. Without a declaration of
    // its own, the new spelling would be unbound.
    if (declares_word && !CanonicalBindsWord()) {
      const std::string declaration = canonical_.empty() ? "xmlns" : "xmlns:" + canonical_;
      const Binding* word = nullptr;
      for (auto it = bindings_.rbegin(); it != bindings_.rend() && it->depth == depth; ++it) {
        if (IsWordNamespace(it->uri)) word = &*it;
      }
      // Takes over the URI declared on this element, so that a Strict part stays Strict.
      const std::string uri = word != nullptr ? word->uri : std::string(kWordTransitional);
      element.append_attribute(declaration.c_str()).set_value(uri.c_str());
      // The leading space makes a prefix no name can have, so Find never returns this entry; it
      // exists only for CanonicalBindsWord, which stops deeper elements from declaring the prefix
      // again.
      bindings_.push_back({" canonical", uri, canonical_, depth});
      changed_ = true;
      redeclared_ = true;
    }
    Rename(element.name(), false,
           [&](const std::string& spelled) { element.set_name(spelled.c_str()); });
    for (pugi::xml_attribute attribute = element.first_attribute(); attribute;
         attribute = attribute.next_attribute()) {
      const std::string_view name = attribute.name();
      if (name == "xmlns" || name.substr(0, 6) == "xmlns:") continue;
      Rename(
          attribute.name(), true,
          [&](const std::string& spelled) { attribute.set_name(spelled.c_str()); }, element);
    }
  }

  template <class Set>
  void Rename(const char* name, bool is_attribute, Set set, pugi::xml_node owner = {}) {
    const std::string spelled = Spelled(name, is_attribute);
    if (spelled != name) {
      // Never two attributes of one name: such an element keeps its spelling.
      if (is_attribute && owner.attribute(spelled.c_str())) return;
      set(spelled);
      changed_ = true;
    }
  }

  WmlNames names_;
  std::string canonical_;
  std::vector<Binding> bindings_;
  int fresh_ = 0;
  bool changed_ = false;
  bool redeclared_ = false;

 public:
  Respelled Outcome() const {
    // An altered declaration outranks altered names, because it obliges the caller to write the
    // whole story.
    return redeclared_ ? Respelled::kDeclarations
           : changed_  ? Respelled::kNames
                       : Respelled::kNothing;
  }
};

// The namespace declarations among root's attributes.
std::size_t DeclarationsOf(pugi::xml_node root) {
  std::size_t count = 0;
  for (pugi::xml_attribute attribute : root.attributes()) {
    const std::string_view name = attribute.name();
    if (name == "xmlns" || name.substr(0, 6) == "xmlns:") ++count;
  }
  return count;
}

// How often "xmlns" stands in bytes, up to limit.
std::size_t CountXmlns(std::string_view bytes, std::size_t limit) {
  std::size_t count = 0;
  const char* at = bytes.data();
  const char* const end = bytes.data() + bytes.size();
  // Stops at limit, because the caller only needs to know whether there are more than a given
  // number.
  while (count < limit) {
    const void* found = ::memmem(at, static_cast<std::size_t>(end - at), "xmlns", 5);
    if (found == nullptr) break;
    ++count;
    at = static_cast<const char*>(found) + 5;
  }
  return count;
}

}  // namespace

Respelled NormalizeWordNames(pugi::xml_document& story, std::string_view original) {
  const pugi::xml_node root = story.document_element();
  if (!root) return Respelled::kNothing;
  // An empty original means that the bytes were not kept, so the tree is always walked.
  if (!original.empty()) {
    // Only the root's own declarations: no element below can bind a prefix anew.
    const std::size_t own = DeclarationsOf(root);
    // With two declarations on the root, a third "xmlns" is enough to start the walk. The word may
    // just as well stand in text; that costs a walk but changes nothing by itself.
    if (CountXmlns(original, own + 1) <= own) return Respelled::kNothing;
  }
  Normalizer normalizer(root);
  normalizer.Run(root);
  return normalizer.Outcome();
}

WmlNames::WmlNames(pugi::xml_node root) : w_("w"), mc_("mc") {
  for (pugi::xml_attribute attribute : root.attributes()) {
    const std::string_view name = attribute.name();
    const std::string_view value = attribute.value();
    std::string prefix;
    if (name == "xmlns") {
      prefix.clear();
    } else if (name.substr(0, 6) == "xmlns:") {
      prefix = std::string(name.substr(6));
    } else {
      continue;
    }
    // The last matching declaration wins: a root binding first w and then x to the main namespace
    // gives "x".
    if (value == kWordTransitional || value == kWordStrict) w_ = prefix;
    if (value == kMarkupCompatibility) mc_ = prefix;
  }
  w_colon_ = w_.empty() ? std::string() : w_ + ":";
}

const char* WmlNames::StripPrefix(const char* name, const std::string& prefix) {
  // With the default namespace a name belongs only if it has no colon.
  if (prefix.empty()) return std::strchr(name, ':') == nullptr ? name : nullptr;
  // Once the prefix has matched, name[prefix.size()] is at worst the terminator. The colon test
  // keeps "mcx:Choice" from passing for "mc".
  if (std::strncmp(name, prefix.data(), prefix.size()) != 0 || name[prefix.size()] != ':') {
    return nullptr;
  }
  return name + prefix.size() + 1;
}

bool WmlNames::IsAlternative(pugi::xml_node node) const {
  // Processing instructions have names too, hence the check of the node type.
  return node.type() == pugi::node_element && IsAlternativeName(node.name());
}

bool WmlNames::IsAlternativeName(const char* name) const {
  const char* local = StripPrefix(name, mc_);
  return local != nullptr &&
         (std::strcmp(local, "Choice") == 0 || std::strcmp(local, "Fallback") == 0);
}

std::string WmlNames::Qualified(std::string_view local) const {
  return w_.empty() ? std::string(local) : w_ + ":" + std::string(local);
}

std::string TextOf(pugi::xml_node element) {
  std::string text;
  // A comment or CDATA section splits text into several nodes, so the pieces are joined in order.
  // Text inside child elements is not included.
  for (pugi::xml_node child : element.children()) {
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
      text += child.value();
    }
  }
  return text;
}

}  // namespace engine
