#pragma once

// The fields of one story part (document.xml, a header, a footer, footnotes, endnotes,
// comments) held as a parsed pugixml document, and the refresh of their DOCPROPERTY results.
// It knows nothing of packages or files: the engine parses the part, scans it, updates, and
// writes the part back only when Changed().

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <pugixml.hpp>

#include "engine/fields/FieldInstruction.h"
#include "word/PropertyValue.h"

namespace engine {

class ResultEditor;
enum class ResultFormatting;

class WmlNames;

// The value of a custom property by name (looked up case-insensitively by the caller), or
// nullopt when the document has no such property.
using PropertyLookup = std::function<std::optional<word::PropertyValue>(std::string_view name)>;

enum class FieldUpdate {
  kUpdated,          // a DOCPROPERTY field whose result now shows the property's value
  kUnchanged,        // a DOCPROPERTY field that already showed it: nothing was touched
  kNotDocProperty,   // a field of another kind (PAGE, TITLE, …): its result is kept
  kLocked,           // a locked field or one inside a tracked deletion: left alone
  kUnknownProperty,  // names a property the document lacks: result kept, counts as a failure
};

// Why Update leaves a field alone (kLocked) whatever its property holds.
enum class FieldHoldReason {
  kNone,
  kLocked,             // w:fldLock
  kDeleted,            // inside a tracked deletion (w:del, w:moveFrom)
  kNeverEnds,          // a complex field without its end
  kResultOutsideRuns,  // separate and end not in runs side by side (ResultEditor refuses)
};

// The longest result text a listing carries (results of fields nested in results would
// otherwise add up to the square of their depth).
inline constexpr std::size_t kListedResultBytes = 4096;

// One field as List reads it: what it is, what it shows and what Update would do to it.
struct FieldListing {
  std::string instruction;  // as Instruction(index) gives it
  // As Update reads it: after the fields nested in it have been refreshed.
  FieldInstruction parsed;
  FieldHoldReason hold = FieldHoldReason::kNone;
  // The text of the result now: w:t as written, w:tab as '\t', w:br and w:cr as '\n'; cut
  // to kListedResultBytes (at a character boundary, "…" added) when longer.
  std::string result;
  std::size_t result_size = 0;  // the length of the whole text, in bytes
  // True when the whole text is what Update would write (refreshed), to the byte.
  bool current = false;
  // The text Update would make the result show; nullopt when Update leaves the field as it
  // is: another kind of field, a hold, a property the lookup lacks, a field gone already.
  std::optional<std::string> refreshed;
  bool in_text_box = false;  // inside w:txbxContent
  // For a field in an mc:Fallback branch whose mc:Choice holds the same fields: the index
  // of its twin there; -1 otherwise.
  int copy_of = -1;
};

class StoryFields {
 public:
  // Finds every field of the story, simple (w:fldSimple) and complex (w:fldChar), nested ones
  // and those in both branches of mc:AlternateContent included, in document order. The
  // document must outlive this object and must not be changed by anyone else meanwhile.
  static StoryFields Scan(pugi::xml_document& story);

  // The number of fields found by Scan.
  int Count() const;
  // The field's instruction text, joined from all its pieces ("DOCPROPERTY тема \* Upper");
  // "" for an index out of range. A field nested in the instruction adds its result text.
  std::string Instruction(int index) const;
  // Refreshes field index (0 to Count() - 1) from lookup, after the fields nested in its
  // instruction (innermost first), whose new results it reads as Word does. A nested field
  // refreshed so is not refreshed again for another field until it is updated itself, so
  // that updating every field in order refreshes each once. An index out of range touches
  // nothing and reports kNotDocProperty; a field that went away with the old result of an
  // enclosing field reports kUnchanged; a field that never ends, or whose result has a shape
  // that cannot be changed safely, is left alone as a locked one is (kLocked). The outcome
  // is the field's own.
  FieldUpdate Update(int index, const PropertyLookup& lookup);
  // Every field in index order as Update would see it now, nothing changed; lookup as for
  // Update. Reads each field's result once.
  std::vector<FieldListing> List(const PropertyLookup& lookup) const;
  // True once an Update changed the XML.
  bool Changed() const;
  // Grows with every change an Update makes, nested fields' included.
  std::uint64_t Revision() const { return revision_; }
  // The paragraphs that hold every change the Updates made, for a writer that rewrites only
  // them; nullopt when some change may reach beyond its paragraph (a result across
  // paragraphs, a field outside any).
  std::optional<std::vector<pugi::xml_node>> ChangedParagraphs() const;

 private:
  struct Field;
  class Scanner;
  class ResultReader;

  std::string InstructionOf(const Field& field) const;
  FieldHoldReason HoldOf(const Field& field, const ResultEditor& editor) const;
  // Sets copy_of for the fields of mc:Fallback branches that repeat their mc:Choice.
  void PairCopies(std::vector<FieldListing>& listing) const;
  void RefreshNested(int index, const PropertyLookup& lookup);
  FieldUpdate UpdateOne(int index, const PropertyLookup& lookup);
  FieldUpdate UpdateComplex(Field& field, const std::string& text, ResultFormatting formatting);
  FieldUpdate UpdateSimple(Field& field, const std::string& text);
  // Marks the field that starts at node as gone with the result that held it; a paragraph
  // there is no longer one to rewrite.
  void Forget(pugi::xml_node start);
  // The paragraph an update of field changes nothing outside of; empty when there is none.
  pugi::xml_node ParagraphOf(const Field& field) const;
  pugi::xml_node EnclosingParagraph(pugi::xml_node node) const;

  std::vector<Field> fields_;
  // Field index by the node that starts it (begin w:fldChar or w:fldSimple).
  std::unordered_map<const void*, int> index_by_start_;
  std::unique_ptr<WmlNames> names_;
  pugi::xml_document* story_ = nullptr;
  bool changed_ = false;
  std::uint64_t revision_ = 0;
  std::vector<pugi::xml_node> changed_paragraphs_;
  std::unordered_set<const void*> removed_paragraphs_;  // by address, gone with old results
  bool changed_beyond_paragraphs_ = false;

 public:
  StoryFields();
  ~StoryFields();
  StoryFields(StoryFields&&) noexcept;
  StoryFields& operator=(StoryFields&&) noexcept;
  StoryFields(const StoryFields&) = delete;
  StoryFields& operator=(const StoryFields&) = delete;
};

}  // namespace engine
