/*
 * Keeps a relationships part as an XML tree, looks up and edits its entries, and turns their
 * targets into part names. Parse or CreateEmpty must supply the tree before other methods run,
 * since they use it without a check. Lookups walk the tree afresh on each call, so they see
 * earlier edits at once. Edits change the tree in place, leaving the rest of it as read, and set
 * changed_, which stays set until MarkSaved. The path functions at the end keep no state.
 */
#include "engine/opc/Relationships.h"

#include <cstdlib>
#include <optional>
#include <set>

#include "engine/zip/ZipArchive.h"

#include "engine/core/RemoveNode.h"
#include "word/Errors.h"

namespace engine {
namespace {

constexpr const char kRelationshipsNamespace[] =
    "http://schemas.openxmlformats.org/package/2006/relationships";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The target with its percent-encoding undone, or nullopt when it is malformed or encodes
// what a part name may not hold (a slash or a backslash, which would make new segments).
std::optional<std::string> PercentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // Both digits must lie inside the text, so a "%" or "%4" at the end counts as malformed. "%20"
    // gives 2 and 0, hence 2 * 16 + 0 = 32, a space.
    const int high = i + 2 < text.size() ? HexValue(text[i + 1]) : -1;
    const int low = i + 2 < text.size() ? HexValue(text[i + 2]) : -1;
    if (high < 0 || low < 0) return std::nullopt;
    const char decoded = static_cast<char>(high * 16 + low);
    if (decoded == '/' || decoded == '\\') return std::nullopt;
    out.push_back(decoded);
    // Skips the two digits; the loop's own step passes the percent sign.
    i += 2;
  }
  return out;
}

// "word/document.xml" gives "word"; a name without a slash gives "", the package root.
std::string FolderOfPart(std::string_view part_name) {
  const std::size_t slash = part_name.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(part_name.substr(0, slash));
}

}  // namespace

word::Result<Relationships> Relationships::Parse(std::string bytes, std::string_view display_name) {
  auto parsed = ParseXml(std::move(bytes));
  if (!parsed) {
    // Running out of memory says nothing about the document, so it is not reported as damage.
    if (parsed.error().problem == XmlProblem::kOutOfMemory) return word::Fail(word::OutOfMemory());
    return word::Fail(
        word::DamagedPackage(display_name, "список связей частей: " + parsed.error().detail));
  }
  // Comparing the local name accepts a root with a namespace prefix too.
  if (LocalName(parsed.value()->doc.document_element()) != "Relationships") {
    return word::Fail(
        word::DamagedPackage(display_name, "список связей частей не начинается с Relationships"));
  }
  Relationships relationships;
  relationships.part_ = std::move(*parsed);
  return relationships;
}

Relationships Relationships::CreateEmpty() {
  Relationships relationships;
  relationships.part_ = std::make_unique<XmlPart>();
  pugi::xml_document& doc = relationships.part_->doc;
  AppendStandaloneDeclaration(doc);
  doc.append_child("Relationships").append_attribute("xmlns") = kRelationshipsNamespace;
  // A new part exists nowhere in the archive yet, so it counts as changed even before the first
  // Add.
  relationships.changed_ = true;
  return relationships;
}

// Returns copies in document order, so later edits do not reach them. A missing attribute reads as
// an empty string, and a TargetMode other than exactly "External" counts as internal.
std::vector<Relationship> Relationships::All() const {
  std::vector<Relationship> all;
  for (pugi::xml_node node : part_->doc.document_element().children()) {
    if (node.type() != pugi::node_element || LocalName(node) != "Relationship") continue;
    all.push_back(
        Relationship{node.attribute("Id").value(), node.attribute("Type").value(),
                     node.attribute("Target").value(),
                     std::string_view(node.attribute("TargetMode").value()) == "External"});
  }
  return all;
}

// Document order decides, not the order of types: the first entry that matches any of them wins.
std::optional<Relationship> Relationships::FindByType(std::initializer_list<std::string_view> types,
                                                      TargetMode mode) const {
  for (Relationship& relationship : All()) {
    if (relationship.external != (mode == TargetMode::kExternal)) continue;
    for (std::string_view type : types) {
      if (relationship.type == type) return std::move(relationship);
    }
  }
  return std::nullopt;
}

// The node is a handle into the live tree, so callers edit the part through it. An unknown id
// gives a null node, which tests false; with duplicate ids the first entry is found.
pugi::xml_node Relationships::FindById(std::string_view id) const {
  for (pugi::xml_node node : part_->doc.document_element().children()) {
    if (node.type() == pugi::node_element && LocalName(node) == "Relationship" &&
        id == node.attribute("Id").value()) {
      return node;
    }
  }
  return {};
}

std::string Relationships::Add(std::string_view type, std::string_view target, TargetMode mode) {
  std::set<std::string> taken;
  long highest = 0;
  for (const Relationship& relationship : All()) {
    taken.insert(relationship.id);
    // The length check keeps a bare "rId" out of the number search.
    if (relationship.id.rfind("rId", 0) == 0 && relationship.id.size() > 3) {
      char* end = nullptr;
      const long number = std::strtol(relationship.id.c_str() + 3, &end, 10);
      // The whole tail must be a number: with "rId2", "rId7" and "rId9a" present, highest is 7 and
      // the new Id is "rId8".
      if (end != nullptr && *end == '\0' && number > highest) highest = number;
    }
  }
  std::string id;
  for (long number = highest + 1;; ++number) {
    id = "rId" + std::to_string(number);
    if (!taken.contains(id)) break;
  }
  pugi::xml_node root = part_->doc.document_element();
  // The new element takes the root's prefix, so that it falls in the same namespace: under
  // "r:Relationships" it is named "r:Relationship".
  const std::string_view prefix = PrefixOf(root.name());
  const std::string name = prefix.empty() ? "Relationship" : std::string(prefix) + ":Relationship";
  pugi::xml_node node = root.append_child(name.c_str());
  node.append_attribute("Id") = id.c_str();
  node.append_attribute("Type") = std::string(type).c_str();
  node.append_attribute("Target") = std::string(target).c_str();
  if (mode == TargetMode::kExternal) node.append_attribute("TargetMode") = "External";
  changed_ = true;
  return id;
}

// Id and Type stay as they are, so whatever refers to the Id still finds the entry. An unknown id
// changes nothing and leaves changed_ alone.
void Relationships::SetTarget(std::string_view id, std::string_view target, TargetMode mode) {
  const bool external = mode == TargetMode::kExternal;
  pugi::xml_node node = FindById(id);
  if (!node) return;
  node.attribute("Target") = std::string(target).c_str();
  pugi::xml_attribute attribute = node.attribute("TargetMode");
  if (external && !attribute) attribute = node.append_attribute("TargetMode");
  if (external) {
    attribute = "External";
  } else if (attribute) {
    // An internal target is marked by the absence of TargetMode, as Add writes it and All reads
    // it.
    node.remove_attribute(attribute);
  }
  changed_ = true;
}

void Relationships::Remove(std::string_view id) {
  if (pugi::xml_node node = FindById(id)) {
    RemoveNode(node);
    changed_ = true;
  }
}

std::string RelationshipsPartOf(std::string_view part_name) {
  if (part_name.empty()) return "_rels/.rels";
  const std::size_t slash = part_name.rfind('/');
  if (slash == std::string_view::npos) return "_rels/" + std::string(part_name) + ".rels";
  return std::string(part_name.substr(0, slash)) + "/_rels/" +
         std::string(part_name.substr(slash + 1)) + ".rels";
}

// From "word/document.xml", the target "../docProps/custom.xml" joins to
// "word/../docProps/custom.xml"; ".." drops "word", leaving "docProps/custom.xml".
std::string ResolveTarget(std::string_view source_part, std::string_view target) {
  // A query or a fragment names no part, and a backslash is no separator in a part name.
  if (target.find_first_of("?#\\") != std::string_view::npos) return {};
  // Decoding comes first, so that an encoded ".." is resolved like a plain one.
  const std::optional<std::string> decoded = PercentDecode(target);
  if (!decoded || decoded->empty()) return {};
  const std::string_view path = *decoded;
  // A colon before the first slash makes a scheme ("file:") or a drive letter ("C:"): no
  // part of this package.
  if (path.substr(0, path.find('/')).find(':') != std::string_view::npos) return {};
  std::string joined;
  // A leading slash means the package root, so the source part's folder is ignored. The empty path
  // was refused above, which front() depends on.
  if (path.front() == '/') {
    joined = std::string(path.substr(1));
  } else {
    const std::string folder = FolderOfPart(source_part);
    joined = folder.empty() ? std::string(path) : folder + "/" + std::string(path);
  }
  std::vector<std::string> segments;
  std::size_t start = 0;
  // Each pass takes one segment. Empty ones, from doubled or trailing slashes, are dropped, so
  // "a//b/" yields "a" and "b".
  while (start <= joined.size()) {
    std::size_t end = joined.find('/', start);
    if (end == std::string::npos) end = joined.size();
    const std::string segment = joined.substr(start, end - start);
    if (segment == "..") {
      // Climbing above the root is refused, not clamped: "../../x" from "word/document.xml" gives
      // "".
      if (segments.empty()) return {};
      segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
    start = end + 1;
  }
  std::string resolved;
  for (const std::string& segment : segments) {
    if (!resolved.empty()) resolved += '/';
    resolved += segment;
  }
  // The check runs on the decoded and resolved name, so characters brought in by percent-encoding
  // are judged as well.
  return IsValidPartName(resolved) ? resolved : std::string();
}

}  // namespace engine
