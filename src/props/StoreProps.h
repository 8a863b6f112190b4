#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "props/PropertyTable.h"
#include "word/Automation.h"

namespace props {

// The texts of the window's fields tText(0) to tText(11), as they stand.
using FieldTexts = std::array<std::string, kFieldCount>;

enum class SaveMode {
  kSave,           // save the document after writing and refreshing, whatever failed
  kSaveAllOrNone,  // save only when every write succeeded; else neither refresh nor save
  kLeaveUnsaved    // a document made from a template: written and refreshed, not saved
};

// What storing did, for its callers to show.
struct StoreReport {
  bool had_document = false;
  std::string code;                       // the code computed for field 0 and written
  std::vector<std::string> failed_keys;   // keys whose write failed, in write order
  int fields_updated = 0;                 // DOCPROPERTY fields refreshed (PAGE and the like not)
  int fields_failed = 0;                  // fields whose refresh failed (skipped)
  std::optional<word::Error> save_error;  // the failure of Save, when it was called and failed
  bool withheld = false;   // kSaveAllOrNone: a write failed, so the file was left as it was
  bool unchanged = false;  // the document held these values already: nothing to write
};

// Fields 1 to 11 as the window shows a loaded document: each value of PropValues as text,
// trimmed (field 0 stays empty: the code is computed, never read).
FieldTexts LoadedFields(const PropertyTable& table);

// The 30 values StoreProps writes for these fields: names split, initials and code computed.
std::array<std::string, kPropCount> ValuesFromFields(const FieldTexts& fields);

// Writes the fields into the document: the plain fields as trimmed, each person's normalised
// full name, surname and initials, the code recomputed from fields 9 and 10; then refreshes
// every field of the document and saves it unless mode says not to. A failing write or field
// refresh is skipped and the rest goes on; Save is attempted even after failed writes, but
// for kSaveAllOrNone. Without a document nothing is done.
StoreReport StoreProps(word::Document* document, const PropertyTable& table,
                       const FieldTexts& fields, SaveMode mode);

// The one message that tells the user what was not stored, or nullopt when all was stored:
// "Не удалось сохранить документ: " number "." CR LF description for a failed save, and the
// keys whose write failed.
std::optional<std::string> StoreFailureMessage(const StoreReport& report);

}  // namespace props
