/*
 * Finds which prefixes the root element binds to the WordprocessingML and markup compatibility
 * namespaces, then tests element names against them by plain string comparison. The constructor
 * reads the declarations once and everything else relies on the stored prefixes, so a declaration
 * on a deeper element has no effect.
 */
#include "engine/fields/WmlNames.h"

namespace engine {
namespace {

constexpr std::string_view kWordTransitional =
    "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr std::string_view kWordStrict = "http://purl.oclc.org/ooxml/wordprocessingml/main";
constexpr std::string_view kMarkupCompatibility =
    "http://schemas.openxmlformats.org/markup-compatibility/2006";

}  // namespace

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
    // Transitional and Strict parts differ in this URI, so either one sets the prefix; if the root
    // binds several prefixes to it, the last one wins.
    if (value == kWordTransitional || value == kWordStrict) w_ = prefix;
    if (value == kMarkupCompatibility) mc_ = prefix;
  }
  w_colon_ = w_.empty() ? std::string() : w_ + ":";
}

const char* WmlNames::StripPrefix(const char* name, const std::string& prefix) {
  if (prefix.empty()) return std::strchr(name, ':') == nullptr ? name : nullptr;
  // The colon test runs only after the whole prefix matched, so it stays inside the name: with
  // "mc", "mc:Choice" yields "Choice" and "mcx:Choice" yields nullptr.
  if (std::strncmp(name, prefix.data(), prefix.size()) != 0 || name[prefix.size()] != ':') {
    return nullptr;
  }
  return name + prefix.size() + 1;
}

bool WmlNames::IsAlternative(pugi::xml_node node) const {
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
  for (pugi::xml_node child : element.children()) {
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
      text += child.value();
    }
  }
  return text;
}

}  // namespace engine
