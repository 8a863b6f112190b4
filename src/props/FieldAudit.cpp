/*
 * Judges the fields of a document against the program's property table and sums the verdicts up in
 * one sentence. AuditFields passes each report through Judge, then gathers the counts, the keys
 * shown and the foreign property names; Conclusion reads those totals, so it has to run last.
 * KeysShownNowhere does the same for an open document and reports only when no key is shown.
 */
#include "props/FieldAudit.h"

#include <algorithm>

#include "props/Keys.h"
#include "props/Text.h"

namespace props {
namespace {

constexpr std::size_t kNamedInConclusion = 3;  // other properties named before «…»

struct VerdictNames {
  std::string_view text;
  std::string_view code;
};
// Indexed by At, so the rows must stand in the order of the Verdict values; a new verdict needs
// its row at the matching place.
constexpr std::array<VerdictNames, kVerdictCount> kVerdictNames{{
    {"актуально", "current"},
    {"устарело", "stale"},
    {"нет свойства", "no_property"},
    {"не наш ключ", "not_our_key"},
    {"заблокировано", "locked"},
    {"повреждено", "damaged"},
    {"другое поле", "other_field"},
}};

std::size_t At(Verdict verdict) { return static_cast<std::size_t>(verdict); }

std::string_view HoldReason(word::FieldHold hold) {
  switch (hold) {
    case word::FieldHold::kLocked:
      return "поле заблокировано от обновления";
    case word::FieldHold::kDeleted:
      return "поле в тексте, удалённом при рецензировании";
    case word::FieldHold::kNeverEnds:
      return "у поля нет конца (w:fldChar end)";
    case word::FieldHold::kResultOutsideRuns:
      return "начало и конец результата поля не в соседних фрагментах текста";
    case word::FieldHold::kNone:
      break;
  }
  return {};
}

// The key of the table that the property a field names is, or "".
std::string KeyNamed(std::string_view name, const PropertyTable& table) {
  // A negative index means that the table has no such key; callers see that as an empty string.
  const int index = StoredKeyIndex(name, table);
  return index < 0 ? std::string() : table.PropNames[static_cast<std::size_t>(index)];
}

// The order of the tests decides the verdict: a hold is looked at before the property, so a locked
// field naming a missing property is kLocked, not kNoProperty, and does not fail the audit.
void Judge(AuditedField& audited, const PropertyTable& table) {
  const word::FieldReport& field = audited.field;
  if (field.kind != "DOCPROPERTY") {
    audited.verdict = Verdict::kOtherField;
    return;
  }
  // The name as the document stores it goes first; the name written in the field serves when no
  // stored one was found.
  audited.key = KeyNamed(field.stored_name.value_or(field.property), table);
  audited.reason = std::string(HoldReason(field.hold));
  if (field.hold == word::FieldHold::kLocked || field.hold == word::FieldHold::kDeleted) {
    audited.verdict = Verdict::kLocked;
  } else if (field.hold != word::FieldHold::kNone) {
    audited.verdict = Verdict::kDamaged;
  } else if (!field.stored_name || !field.refreshed) {
    audited.verdict = Verdict::kNoProperty;
  } else if (audited.key.empty()) {
    audited.verdict = Verdict::kForeignKey;
  } else {
    audited.verdict = field.current ? Verdict::kCurrent : Verdict::kStale;
  }
}

std::string Conclusion(const FieldsAudit& audit, int docproperty_fields) {
  // With 30 keys in the table and 28 of them not shown, this gives 2, and the line starts with
  // "Поля показывают 2 из 30".
  const int shown = kPropCount - static_cast<int>(audit.keys_not_shown.size());
  const std::string nowhere = "Ни одно поле документа не показывает ключи программы: ";
  if (docproperty_fields == 0) return nowhere + "в документе нет полей DOCPROPERTY.";
  if (shown == 0 && !audit.other_properties.empty()) {
    return nowhere + "шаблон использует свои свойства (" +
           JoinedNames(audit.other_properties, kNamedInConclusion) + ").";
  }
  // Reached when DOCPROPERTY fields exist but show no key and name no foreign property either.
  if (shown == 0) {
    return nowhere + "поля с ними заблокированы, повреждены или называют недостающие свойства.";
  }
  std::string line = "Поля показывают " + std::to_string(shown) + " из " +
                     std::to_string(kPropCount) + " ключей программы";
  const int stale = audit.counts[At(Verdict::kStale)];
  if (stale > 0) {
    line += "; устарело полей: " + std::to_string(stale) + ", их обновит `titlepage-cli set`";
  } else {
    line += ", все эти поля актуальны";
  }
  if (!audit.other_properties.empty()) {
    line += "; свои свойства шаблона: " + JoinedNames(audit.other_properties, kNamedInConclusion);
  }
  return line + ".";
}

}  // namespace

std::string_view VerdictText(Verdict verdict) { return kVerdictNames[At(verdict)].text; }
std::string_view VerdictCode(Verdict verdict) { return kVerdictNames[At(verdict)].code; }

// The ellipsis appears only when names were left out: with at_most 3, three names give "a, b, c"
// and four give "a, b, c, …".
std::string JoinedNames(const std::vector<std::string>& names, std::size_t at_most) {
  std::string text;
  for (std::size_t i = 0; i < names.size() && i < at_most; ++i) {
    text += (i == 0 ? "" : ", ") + names[i];
  }
  if (names.size() > at_most) text += ", …";
  return text;
}

FieldsAudit AuditFields(std::vector<word::FieldReport> reports, const PropertyTable& table,
                        const KeysOfProperty& keys_of) {
  FieldsAudit audit;
  std::vector<bool> shown(static_cast<std::size_t>(kPropCount), false);
  int docproperty_fields = 0;
  for (word::FieldReport& report : reports) {
    AuditedField audited;
    audited.field = std::move(report);
    Judge(audited, table);
    ++audit.counts[At(audited.verdict)];
    // Stale, locked and foreign fields leave failed as it is; one missing property or damaged
    // field is enough to set it.
    if (audited.verdict == Verdict::kNoProperty || audited.verdict == Verdict::kDamaged) {
      audit.failed = true;
    }
    if (audited.verdict != Verdict::kOtherField) ++docproperty_fields;
    // A stale field counts as showing its key too, since only its result is out of date. Locked
    // and damaged fields do not count, even when their key is known.
    if (audited.verdict == Verdict::kCurrent || audited.verdict == Verdict::kStale) {
      // One property may stand for several keys, which keys_of names; without that function the
      // field shows just its own key.
      std::vector<std::string> keys =
          keys_of ? keys_of(audited.field.property) : std::vector<std::string>();
      keys.push_back(audited.key);
      for (int i = 0; i < kPropCount; ++i) {
        const std::string& name = table.PropNames[static_cast<std::size_t>(i)];
        if (std::find(keys.begin(), keys.end(), name) != keys.end()) {
          shown[static_cast<std::size_t>(i)] = true;
        }
      }
    }
    // value_or returns a temporary whose life the reference extends, so named stays valid to the
    // end of this pass.
    const std::string& named = audited.field.stored_name.value_or(audited.field.property);
    // Any DOCPROPERTY field without a key of the table lands here, locked, damaged or lacking its
    // property as well; each name is kept once under SameName, in the order first met.
    if (audited.verdict != Verdict::kOtherField && audited.key.empty() && !named.empty() &&
        std::none_of(audit.other_properties.begin(), audit.other_properties.end(),
                     [&](const std::string& seen) { return SameName(seen, named); })) {
      audit.other_properties.push_back(named);
    }
    // The move comes last because the steps above still read audited.
    audit.fields.push_back(std::move(audited));
  }
  for (int i = 0; i < kPropCount; ++i) {
    if (!shown[static_cast<std::size_t>(i)]) {
      audit.keys_not_shown.push_back(table.PropNames[static_cast<std::size_t>(i)]);
    }
  }
  audit.keys_shown_nowhere = audit.keys_not_shown.size() == kPropCount;
  audit.conclusion = Conclusion(audit, docproperty_fields);
  return audit;
}

// Gives nullopt both when the fields cannot be read and when at least one key is shown, so a
// caller cannot tell the two apart.
std::optional<std::string> KeysShownNowhere(word::Document& document, const PropertyTable& table,
                                            const KeysOfProperty& keys_of) {
  word::Result<std::vector<word::FieldReport>> reports = document.FieldAudit();
  if (!reports) return std::nullopt;
  const FieldsAudit audit = AuditFields(std::move(*reports), table, keys_of);
  if (!audit.keys_shown_nowhere) return std::nullopt;
  return audit.conclusion;
}

}  // namespace props
