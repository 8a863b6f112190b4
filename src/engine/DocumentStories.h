#pragma once

// The story parts of a document (main text, headers, footers, footnotes, endnotes,
// comments), parsed on first use, and their fields numbered across the stories: first the
// main text, then the headers and footers in the order the section properties refer to them
// (those no section refers to after, in relationship order), then footnotes, endnotes and
// comments. A part is written back only when an update changed it: by default only its
// changed paragraphs, every other byte as read.

#include <memory>
#include <string>
#include <vector>

#include "engine/core/Xml.h"
#include "engine/fields/StoryFields.h"
#include "engine/opc/Package.h"
#include "engine/zip/ZipArchive.h"
#include "word/Error.h"
#include "word/FieldAudit.h"

namespace engine {

// A story part and what refers to it.
struct StoryPart {
  std::string part_name;
  word::StoryKind kind = word::StoryKind::kMainText;
  // Headers and footers: each section's use of the part, in document order (none for a part
  // that no section refers to).
  std::vector<word::StoryUse> uses;
};

// A field as DocumentStories::List gives it: its story, and its listing with copy_of in the
// document's numbering.
struct ListedField {
  const StoryPart* story = nullptr;
  FieldListing listing;
};

// How a changed story part is written.
enum class StoryWrite {
  kChangedParagraphs,  // the paragraphs that changed, every other byte as read
  kWhole,              // all of it serialised anew
};

class DocumentStories {
 public:
  // Parses every story part of package (display_name names it in errors).
  [[nodiscard]] static word::Result<std::unique_ptr<DocumentStories>> Load(
      Package& package, const std::string& display_name);

  int FieldCount() const { return static_cast<int>(numbering_.size()); }
  // The instruction of field index (0 to FieldCount() - 1).
  std::string Instruction(int index) const;
  // Refreshes field index from lookup.
  FieldUpdate Update(int index, const PropertyLookup& lookup);
  // Every field in FieldCount's order, read without changing anything (StoryFields::List).
  std::vector<ListedField> List(const PropertyLookup& lookup) const;
  // The story parts in field order, for tests and diagnostics.
  std::vector<std::string> PartNames() const;

  bool HasChanges() const;
  // Serialises the changed parts: by default only the paragraphs that changed, every other
  // byte as read (the whole part where that cannot be done with certainty).
  void CollectChanges(std::vector<ZipChange>& changes,
                      StoryWrite how = StoryWrite::kChangedParagraphs) const;
  void MarkSaved();

 private:
  struct Story : StoryPart {
    std::unique_ptr<XmlPart> xml;
    StoryFields fields;
    bool dirty = false;
    // Declarations were written anew for the scan (NormalizeWordNames): the story is written
    // whole, never patched.
    bool respelled = false;
  };
  struct FieldRef {
    std::size_t story;
    int index;
  };

  std::vector<std::unique_ptr<Story>> stories_;
  std::vector<FieldRef> numbering_;
};

}  // namespace engine
