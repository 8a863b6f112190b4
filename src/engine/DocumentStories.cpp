#include "engine/DocumentStories.h"

#include <algorithm>
#include <future>
#include <map>
#include <optional>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "engine/core/XmlPatch.h"
#include "engine/fields/WmlNames.h"
#include "engine/opc/OpcNames.h"
#include "word/Errors.h"

namespace engine {
namespace {

// The relationship type's last segment, when it is a story type in either spelling.
std::string_view StoryTypeOf(std::string_view type) {
  for (std::string_view prefix :
       {opc::kTransitionalRelationshipPrefix, opc::kStrictRelationshipPrefix}) {
    if (type.substr(0, prefix.size()) != prefix) continue;
    const std::string_view last = type.substr(prefix.size());
    for (std::string_view story : {"header", "footer", "footnotes", "endnotes", "comments"}) {
      if (last == story) return story;
    }
  }
  return {};
}

// A section's reference to a header or footer part.
struct SectionReference {
  std::string id;
  word::StoryUse use;
  bool header = true;  // headerReference, else footerReference
};

// The w:type of a reference: default when absent or unknown, as Word reads it.
word::HeaderFooterType HeaderFooterTypeOf(pugi::xml_node reference) {
  std::string_view type;
  for (pugi::xml_attribute attribute : reference.attributes()) {
    if (LocalName(attribute) == "type") type = attribute.value();
  }
  if (type == "first") return word::HeaderFooterType::kFirst;
  if (type == "even") return word::HeaderFooterType::kEven;
  return word::HeaderFooterType::kDefault;
}

// The references of one more section (numbered from 1 in document order).
void AddReferences(pugi::xml_node section, std::vector<SectionReference>& ids, int& sections) {
  const int number = ++sections;
  for (pugi::xml_node reference : section.children()) {
    const std::string_view local = LocalName(reference);
    if (local != "headerReference" && local != "footerReference") continue;
    pugi::xml_attribute id = AttributeNs(reference, "id", opc::kRelationshipsNamespace);
    if (!id) id = AttributeNs(reference, "id", opc::kRelationshipsNamespaceStrict);
    if (id) {
      ids.push_back(
          {id.value(), {number, HeaderFooterTypeOf(reference)}, local == "headerReference"});
    }
  }
}

// Adds, for each section without a header or footer of some kind, the one of the section
// before it, which Word shows there ("same as previous").
void AddInherited(std::vector<SectionReference>& ids, int sections) {
  std::vector<SectionReference> all;
  std::vector<SectionReference> previous;
  std::size_t next = 0;
  for (int section = 1; section <= sections; ++section) {
    std::vector<SectionReference> own;
    for (; next < ids.size() && ids[next].use.section == section; ++next) own.push_back(ids[next]);
    for (SectionReference reference : previous) {
      const bool has_own = std::any_of(own.begin(), own.end(), [&](const SectionReference& mine) {
        return mine.header == reference.header && mine.use.type == reference.use.type;
      });
      if (has_own) continue;
      reference.use.section = section;
      own.push_back(reference);
    }
    all.insert(all.end(), own.begin(), own.end());
    previous = std::move(own);
  }
  ids = std::move(all);
}

// The section properties of the body and of the block-level content controls in it, at
// any depth: a paragraph's that ends a section, and a container's own last one. The walk
// goes down into w:sdt and its w:sdtContent only, and keeps no stack: a hostile part may
// nest controls a million deep.
void CollectSections(pugi::xml_node body, std::vector<SectionReference>& ids, int& sections) {
  pugi::xml_node node = body.first_child();
  while (node) {
    const std::string_view local = LocalName(node);
    pugi::xml_node inside;  // where the walk goes down, if anywhere
    if (LocalName(node.parent()) == "sdt") {
      // A part of a content control: only its content holds blocks.
      if (local == "sdtContent") inside = node.first_child();
    } else if (local == "p") {
      for (pugi::xml_node properties : node.children()) {
        if (LocalName(properties) != "pPr") continue;
        for (pugi::xml_node child : properties.children()) {
          if (LocalName(child) == "sectPr") AddReferences(child, ids, sections);
        }
      }
    } else if (local == "sectPr") {
      AddReferences(node, ids, sections);
    } else if (local == "sdt") {
      inside = node.first_child();
    }
    if (inside) {
      node = inside;
      continue;
    }
    // On to the next node in document order, out of the containers that are done.
    while (!node.next_sibling()) {
      node = node.parent();
      if (node == body) return;
    }
    node = node.next_sibling();
  }
}

// The relationship ids of the headers and footers the sections refer to, in document order.
// Only paragraphs of the body carry section breaks, so the walk stays at the top.
std::vector<SectionReference> SectionReferences(const pugi::xml_document& document) {
  std::vector<SectionReference> ids;
  int sections = 0;
  for (pugi::xml_node body : document.document_element().children()) {
    if (LocalName(body) == "body") CollectSections(body, ids, sections);
  }
  AddInherited(ids, sections);
  return ids;
}

word::StoryKind StoryKindOf(std::string_view type) {
  if (type == "header") return word::StoryKind::kHeader;
  if (type == "footer") return word::StoryKind::kFooter;
  if (type == "footnotes") return word::StoryKind::kFootnotes;
  if (type == "endnotes") return word::StoryKind::kEndnotes;
  if (type == "comments") return word::StoryKind::kComments;
  return word::StoryKind::kMainText;
}

constexpr std::size_t kNoStory = static_cast<std::size_t>(-1);

// From this size on, the main text's sections are found on a thread of their own.
constexpr std::uint64_t kThreadedSectionsBytes = 1 << 20;

}  // namespace

word::Result<std::unique_ptr<DocumentStories>> DocumentStories::Load(
    Package& package, const std::string& display_name) {
  auto stories = std::make_unique<DocumentStories>();
  std::map<std::string, std::size_t> seen;  // story index by part name
  // The main text's section references, found on a thread while its fields are scanned when
  // the part is large: both walks only read it.
  std::future<std::vector<SectionReference>> main_sections;
  // Adds the story of part_name once; a use (of a header or footer by a section) is noted
  // on every call.
  const auto add = [&](const std::string& part_name, word::StoryKind kind,
                       std::optional<word::StoryUse> use = std::nullopt) -> word::Status {
    if (part_name.empty()) return {};
    if (const auto found = seen.find(part_name); found != seen.end()) {
      if (use && found->second != kNoStory) stories->stories_[found->second]->uses.push_back(*use);
      return {};
    }
    seen.emplace(part_name, kNoStory);
    const ZipEntry* entry = package.FindPart(part_name);
    if (entry == nullptr) return {};  // a dangling reference: Word ignores it too
    word::Result<std::string> bytes = package.ReadPart(*entry, SizeLimitKind::kPart);
    if (!bytes) return word::Fail(bytes.error());
    // Kept as read whatever its size: a changed story is written with only its changed
    // paragraphs anew, every other byte as the user's document had it.
    auto parsed = ParseXml(std::move(*bytes), KeepOriginal::kYes);
    if (!parsed) {
      if (parsed.error().problem == XmlProblem::kOutOfMemory) {
        return word::Fail(word::OutOfMemory());
      }
      return word::Fail(word::DamagedPackage(
          display_name, "часть «" + entry->name + "»: " + parsed.error().detail));
    }
    auto story = std::make_unique<Story>();
    story->part_name = entry->name;
    story->kind = kind;
    if (use) story->uses.push_back(*use);
    story->xml = std::move(*parsed);
    // Before any walk reads the names, on this thread or another.
    story->respelled =
        NormalizeWordNames(story->xml->doc, story->xml->original) == Respelled::kDeclarations;
    if (kind == word::StoryKind::kMainText && entry->size >= kThreadedSectionsBytes) {
      try {
        main_sections = std::async(std::launch::async, [document = &story->xml->doc] {
          return SectionReferences(*document);
        });
      } catch (const std::system_error&) {
        // No thread to be had: the references are found afterwards, here.
      }
    }
    story->fields = StoryFields::Scan(story->xml->doc);
    seen[part_name] = stories->stories_.size();
    stories->stories_.push_back(std::move(story));
    return {};
  };

  const std::string& main_part = package.main_part();
  if (word::Status added = add(main_part, word::StoryKind::kMainText); !added) {
    return word::Fail(added.error());
  }
  word::Result<Relationships*> relationships = package.RelationshipsOf(main_part);
  if (!relationships) return word::Fail(relationships.error());
  const std::vector<Relationship> all = (*relationships)->All();
  const auto target_of = [&](const Relationship& relationship) {
    return relationship.external ? std::string() : ResolveTarget(main_part, relationship.target);
  };

  if (!stories->stories_.empty()) {
    // A part may refer to its headers and footers as often as it likes: look them up by Id.
    std::unordered_map<std::string_view, std::vector<const Relationship*>> headers_and_footers;
    for (const Relationship& relationship : all) {
      const std::string_view type = StoryTypeOf(relationship.type);
      if (type == "header" || type == "footer") {
        headers_and_footers[relationship.id].push_back(&relationship);
      }
    }
    const std::vector<SectionReference> sections =
        main_sections.valid() ? main_sections.get()
                              : SectionReferences(stories->stories_.front()->xml->doc);
    for (const SectionReference& reference : sections) {
      const auto found = headers_and_footers.find(reference.id);
      if (found == headers_and_footers.end()) continue;
      for (const Relationship* relationship : found->second) {
        const word::StoryKind kind = StoryTypeOf(relationship->type) == "header"
                                         ? word::StoryKind::kHeader
                                         : word::StoryKind::kFooter;
        if (word::Status added = add(target_of(*relationship), kind, reference.use); !added) {
          return word::Fail(added.error());
        }
      }
    }
  }
  for (std::string_view wanted : {"header|footer", "footnotes", "endnotes", "comments"}) {
    for (const Relationship& relationship : all) {
      const std::string_view type = StoryTypeOf(relationship.type);
      const bool match =
          wanted == "header|footer" ? (type == "header" || type == "footer") : type == wanted;
      if (!match) continue;
      if (word::Status added = add(target_of(relationship), StoryKindOf(type)); !added) {
        return word::Fail(added.error());
      }
    }
  }

  for (std::size_t story = 0; story < stories->stories_.size(); ++story) {
    const int count = stories->stories_[story]->fields.Count();
    for (int index = 0; index < count; ++index)
      stories->numbering_.push_back(FieldRef{story, index});
  }
  return stories;
}

std::string DocumentStories::Instruction(int index) const {
  const FieldRef& ref = numbering_.at(static_cast<std::size_t>(index));
  return stories_[ref.story]->fields.Instruction(ref.index);
}

FieldUpdate DocumentStories::Update(int index, const PropertyLookup& lookup) {
  const FieldRef& ref = numbering_.at(static_cast<std::size_t>(index));
  Story& story = *stories_[ref.story];
  const std::uint64_t before = story.fields.Revision();
  const FieldUpdate result = story.fields.Update(ref.index, lookup);
  // Fields nested in this one's instruction may have changed even when it did not.
  if (story.fields.Revision() != before) story.dirty = true;
  return result;
}

std::vector<ListedField> DocumentStories::List(const PropertyLookup& lookup) const {
  std::vector<ListedField> listed;
  listed.reserve(numbering_.size());
  int first = 0;  // the number of the story's first field
  for (const auto& story : stories_) {
    for (FieldListing& listing : story->fields.List(lookup)) {
      if (listing.copy_of >= 0) listing.copy_of += first;
      listed.push_back({story.get(), std::move(listing)});
    }
    first += story->fields.Count();
  }
  return listed;
}

std::vector<std::string> DocumentStories::PartNames() const {
  std::vector<std::string> names;
  for (const auto& story : stories_) names.push_back(story->part_name);
  return names;
}

bool DocumentStories::HasChanges() const {
  for (const auto& story : stories_) {
    if (story->dirty) return true;
  }
  return false;
}

void DocumentStories::CollectChanges(std::vector<ZipChange>& changes, StoryWrite how) const {
  for (const auto& story : stories_) {
    if (!story->dirty) continue;
    // A large story is compressed while it is written out, never held whole as text.
    const XmlPart* xml = story->xml.get();
    std::optional<std::vector<PatchRange>> ranges;
    if (how == StoryWrite::kChangedParagraphs && !story->respelled) {
      if (auto paragraphs = story->fields.ChangedParagraphs())
        ranges = PlanPatch(*xml, *paragraphs);
    }
    if (ranges) {
      changes.push_back(
          ZipChange::Stream(story->part_name, [xml, ranges = std::move(*ranges)](ByteSink& sink) {
            WritePatched(*xml, ranges, sink);
          }));
    } else {
      changes.push_back(
          ZipChange::Stream(story->part_name, [xml](ByteSink& sink) { SerializeRaw(*xml, sink); }));
    }
  }
}

void DocumentStories::MarkSaved() {
  for (auto& story : stories_) story->dirty = false;
}

}  // namespace engine
