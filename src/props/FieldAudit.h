#pragma once

// The audit of a document's fields, judged against the program's 30 keys: up to date, stale,
// naming a missing property or one the window never fills, held by a lock or by broken
// markup; which keys no field shows; and the one line that concludes it, which the command
// line and the window both say.

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "props/PropertyTable.h"
#include "word/Automation.h"

namespace props {

enum class Verdict {
  kCurrent,     // «актуально»: the result is what a refresh would write
  kStale,       // «устарело»: a refresh (`set`) would change it
  kNoProperty,  // «нет свойства»: the document has no property of that name
  kForeignKey,  // «не наш ключ»: the property exists but is none of the 30 keys
  kLocked,      // «заблокировано»: a locked field, or one in a tracked deletion
  kDamaged,     // «повреждено»: broken markup that a refresh leaves alone
  kOtherField,  // «другое поле»: not a DOCPROPERTY field (PAGE, TITLE, …)
};
inline constexpr int kVerdictCount = 7;

// The verdict as a listing prints it («устарело»).
std::string_view VerdictText(Verdict verdict);
// Its name in JSON ("stale").
std::string_view VerdictCode(Verdict verdict);

// One field with its judgement.
struct AuditedField {
  word::FieldReport field;
  Verdict verdict = Verdict::kOtherField;
  std::string key;     // the one of the 30 keys the field shows, "" when none
  std::string reason;  // kLocked, kDamaged: why the refresh leaves it alone, in Russian
};

// The audit of one document.
struct FieldsAudit {
  std::vector<AuditedField> fields;
  std::array<int, kVerdictCount> counts{};  // by Verdict
  // The keys, in the table's order, that no field a refresh updates shows.
  std::vector<std::string> keys_not_shown;
  // The names of the properties DOCPROPERTY fields show that are none of the keys, each once,
  // in the order the fields first name them.
  std::vector<std::string> other_properties;
  // One line a secretary understands: what the fields show, and what `set` would do.
  std::string conclusion;
  // True when no field shows any of the keys: `show`, `set` and the window's save say the
  // conclusion too.
  bool keys_shown_nowhere = false;
  // True when a field names a missing property or is damaged: the audit fails.
  bool failed = false;
};

// For a document seen through a property map: every key the map's pattern for the property a
// field names uses (a field that shows «{студ-ф} {студ-и}. {студ-о}.» shows all three); empty
// for a property the map does not compose.
using KeysOfProperty = std::function<std::vector<std::string>(std::string_view property)>;

// Judges every reported field against the keys of table; keys_of, when given, tells the keys a
// mapped property shows besides the one its field is judged by.
FieldsAudit AuditFields(std::vector<word::FieldReport> reports, const PropertyTable& table,
                        const KeysOfProperty& keys_of = nullptr);

// The conclusion of the audit of an open document when no field shows any of the keys;
// nullopt when some field does, or when the document cannot list its fields.
std::optional<std::string> KeysShownNowhere(word::Document& document, const PropertyTable& table,
                                            const KeysOfProperty& keys_of);

// The first at_most names joined by ", ", and ", …" after them when there are more.
std::string JoinedNames(const std::vector<std::string>& names, std::size_t at_most);

}  // namespace props
