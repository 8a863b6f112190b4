#pragma once

// What a document's fields show, field by field, as an application reports it for an audit:
// where each field stands, what it names, what it shows now and what a refresh would make it
// show. Plain data: the judgement (up to date, stale, not one of the program's keys) is the
// caller's.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "word/PropertyValue.h"

namespace word {

// The story a field stands in.
enum class StoryKind { kMainText, kHeader, kFooter, kFootnotes, kEndnotes, kComments };

// Which pages of a section a header or footer serves.
enum class HeaderFooterType { kDefault, kFirst, kEven };

// One section's use of a header or footer part.
struct StoryUse {
  int section = 1;  // from 1, in document order
  HeaderFooterType type = HeaderFooterType::kDefault;
  friend bool operator==(const StoryUse&, const StoryUse&) = default;
};

// Why a refresh leaves a field alone although it names a property.
enum class FieldHold {
  kNone,               // a refresh handles it
  kLocked,             // the field is locked (w:fldLock)
  kDeleted,            // it stands in a tracked deletion
  kNeverEnds,          // its end is missing: the markup is broken
  kResultOutsideRuns,  // its separate and end are not in sibling runs (one inside the other,
                       // or inside another run's content): the markup is broken
};

// One field of the document, reported once even when its markup stands twice (both branches
// of a text box's mc:AlternateContent).
struct FieldReport {
  int index = 0;  // as FieldCount and UpdateField number it (its first copy)
  StoryKind story = StoryKind::kMainText;
  std::vector<StoryUse> uses;  // headers and footers: the sections that show this part
  std::string part;            // the package part ("word/header2.xml"); "" when unknown
  bool in_text_box = false;
  int copies = 1;           // 2 for a field in both branches of a text box
  std::string instruction;  // as written, switches included ("DOCPROPERTY тема \* Upper")
  std::string kind;         // the first word, upper-cased ("DOCPROPERTY", "PAGE")
  std::string property;     // the name the field gives, quotes removed ("" when none)
  // The name as the document stores it (its case may differ), when such a property exists.
  std::optional<std::string> stored_name;
  std::optional<PropertyValue> value;  // the property's value, when it exists
  FieldHold hold = FieldHold::kNone;
  // The text each copy shows now (tabs as '\t', line breaks as '\n'), first copy first; a
  // text longer than a few kilobytes is cut at a character boundary and ends in "…".
  std::vector<std::string> results;
  // The text a refresh would make every copy show; nullopt when a refresh leaves the field
  // as it is (another kind of field, a hold, a missing property).
  std::optional<std::string> refreshed;
  // True when every copy shows refreshed already, to the byte (whatever results cut).
  bool current = false;
};

// The error an application gives when it cannot list its fields (Automation's "object does
// not support this property or method").
inline constexpr std::int32_t kNotSupported = 438;

}  // namespace word
