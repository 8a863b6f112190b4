/*
 * Looks up and edits the content types declared for a package's parts, working directly on the
 * parsed XML tree. Parse builds the object and hands it the tree that the other methods read and
 * change. Lookups and edits go through FindOverride, and TypeOf falls back to the extension's
 * Default. Edits that alter the tree set changed_, which tells the owner that the part needs
 * saving.
 */
#include "engine/opc/ContentTypes.h"

#include "engine/core/RemoveNode.h"
#include "text/Ascii.h"
#include "word/Errors.h"

namespace engine {
namespace {

// Appended, not `"/" + std::string(part_name)`: GCC 12 warns falsely of overlapping copies in
// that operator+ (-Wrestrict).
std::string WithSlash(std::string_view part_name) { return std::string("/").append(part_name); }

}  // namespace

word::Result<ContentTypes> ContentTypes::Parse(std::string bytes, std::string_view display_name) {
  auto parsed = ParseXml(std::move(bytes));
  if (!parsed) {
    // Running out of memory says nothing about the document, so it is kept apart from the damage
    // error.
    if (parsed.error().problem == XmlProblem::kOutOfMemory) return word::Fail(word::OutOfMemory());
    return word::Fail(
        word::DamagedPackage(display_name, "список типов частей: " + parsed.error().detail));
  }
  if (LocalName(parsed.value()->doc.document_element()) != "Types") {
    return word::Fail(
        word::DamagedPackage(display_name, "список типов частей не начинается с Types"));
  }
  ContentTypes types;
  types.part_ = std::move(*parsed);
  return types;
}

pugi::xml_node ContentTypes::FindOverride(std::string_view part_name) const {
  // Callers pass "word/document.xml", while the attribute holds "/word/document.xml".
  const std::string wanted = WithSlash(part_name);
  // The first match in document order wins; with no match the returned node is null and tests
  // false.
  for (pugi::xml_node node : part_->doc.document_element().children()) {
    if (node.type() != pugi::node_element || LocalName(node) != "Override") continue;
    if (text::EqualsIgnoringAsciiCase(node.attribute("PartName").value(), wanted)) return node;
  }
  return {};
}

std::string ContentTypes::TypeOf(std::string_view part_name) const {
  if (pugi::xml_node found = FindOverride(part_name)) return found.attribute("ContentType").value();
  const std::size_t dot = part_name.rfind('.');
  const std::size_t slash = part_name.rfind('/');
  // A dot before the last slash belongs to a folder: "a.b/c" has no extension, while "_rels/.rels"
  // has "rels".
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  const std::string_view extension = part_name.substr(dot + 1);
  for (pugi::xml_node node : part_->doc.document_element().children()) {
    if (node.type() != pugi::node_element || LocalName(node) != "Default") continue;
    if (text::EqualsIgnoringAsciiCase(node.attribute("Extension").value(), extension)) {
      return node.attribute("ContentType").value();
    }
  }
  return {};
}

void ContentTypes::SetOverride(std::string_view part_name, std::string_view content_type) {
  pugi::xml_node node = FindOverride(part_name);
  // Setting the type already declared leaves changed_ alone, so it causes no needless save.
  if (node && content_type == node.attribute("ContentType").value()) return;
  if (!node) {
    pugi::xml_node root = part_->doc.document_element();
    const std::string_view prefix = PrefixOf(root.name());
    // The new element takes the root's prefix and so its namespace: under "ct:Types" it is
    // "ct:Override".
    const std::string name = prefix.empty() ? "Override" : std::string(prefix) + ":Override";
    node = root.append_child(name.c_str());
    node.append_attribute("PartName") = WithSlash(part_name).c_str();
    // Added empty so that the assignment below, shared with the case of an existing node, has an
    // attribute to fill.
    node.append_attribute("ContentType");
  }
  node.attribute("ContentType") = std::string(content_type).c_str();
  changed_ = true;
}

void ContentTypes::RemoveOverride(std::string_view part_name) {
  if (pugi::xml_node node = FindOverride(part_name)) {
    RemoveNode(node);
    // Set only when an Override was found; removing an undeclared one changes nothing.
    changed_ = true;
  }
}

}  // namespace engine
