/*
 * Turns the window's texts into the 30 property values and puts them into a document. StoreProps
 * computes all values first, writes them in a fixed order, refreshes the document's fields and
 * then saves, collecting failures in a StoreReport instead of stopping at the first.
 * StoreFailureMessage turns that report into text for the user. LoadedFields goes the other way,
 * from loaded values to field texts.
 */
#include "props/StoreProps.h"

#include "props/DocCode.h"
#include "props/DocProps.h"
#include "props/Names.h"
#include "props/Text.h"
#include "text/Ascii.h"

namespace props {
namespace {

// The order of the 30 writes: 1, 8, 9, 10, 11, then each person (2 to 7) with its surname
// and initials, then the code (0).
constexpr std::array<int, kPropCount> MakeStoreOrder() {
  // 5 plain keys, 6 persons with 4 entries each and the code fill exactly 30 places; person 3, for
  // example, adds 3, 15, 16, 17.
  std::array<int, kPropCount> order{};
  std::size_t next = 0;
  for (int plain : {kTopicIndex, kGroupIndex, kNumberIndex, kEntryYearIndex, kIssueYearIndex}) {
    order[next++] = plain;
  }
  for (int person = kFirstPersonIndex; person <= kLastPersonIndex; ++person) {
    order[next++] = person;
    for (int part = 0; part < 3; ++part) order[next++] = SurnameIndex(person) + part;
  }
  order[next++] = kCodeIndex;
  return order;
}

constexpr std::array<int, kPropCount> kStoreOrder = MakeStoreOrder();

// The value written under each index, computed from the fields before any write.
std::array<std::string, kPropCount> ValuesToStore(const FieldTexts& fields, std::string& code) {
  std::array<std::string, kPropCount> values;
  for (int plain : {kTopicIndex, kGroupIndex, kNumberIndex, kEntryYearIndex, kIssueYearIndex}) {
    values[static_cast<std::size_t>(plain)] = text::Trim(fields[static_cast<std::size_t>(plain)]);
  }
  for (int person = kFirstPersonIndex; person <= kLastPersonIndex; ++person) {
    // Trimming first makes a field of spaces empty, so its four entries are stored empty rather
    // than with a full name of two blanks. The result can be ignored because parts is reset in
    // either case.
    NameParts parts;
    (void)SplitFullName(text::Trim(fields[static_cast<std::size_t>(person)]), parts);
    const auto base = static_cast<std::size_t>(SurnameIndex(person));
    values[static_cast<std::size_t>(person)] = parts.full_name;
    values[base] = parts.surname;
    values[base + 1] = FirstCharacter(parts.first_name);
    values[base + 2] = FirstCharacter(parts.patronymic);
  }
  code = KodFromFields(fields[kEntryYearIndex], fields[kNumberIndex]);
  values[kCodeIndex] = code;
  return values;
}

// True for the code of a DOCPROPERTY field: its first word, in any case.
bool ShowsAProperty(std::string_view code) {
  const std::size_t start = code.find_first_not_of(" \t");
  if (start == std::string_view::npos) return false;
  // When no blank follows the word, the length computed from npos exceeds what is left, and substr
  // cuts it to the end of the code.
  return text::EqualsIgnoringAsciiCase(code.substr(start, code.find_first_of(" \t", start) - start),
                                       "DOCPROPERTY");
}

}  // namespace

std::array<std::string, kPropCount> ValuesFromFields(const FieldTexts& fields) {
  std::string code;
  return ValuesToStore(fields, code);
}

FieldTexts LoadedFields(const PropertyTable& table) {
  FieldTexts fields;
  for (std::size_t i = 1; i < static_cast<std::size_t>(kFieldCount); ++i) {
    // PropValues needs at least 12 entries here; BuildPropertyTable gives it 30.
    fields[i] = text::Trim(word::RenderAsText(table.PropValues[i]));
  }
  return fields;
}

StoreReport StoreProps(word::Document* document, const PropertyTable& table,
                       const FieldTexts& fields, SaveMode mode) {
  StoreReport report;
  if (document == nullptr) return report;
  report.had_document = true;

  const std::array<std::string, kPropCount> values = ValuesToStore(fields, report.code);
  for (int index : kStoreOrder) {
    const auto i = static_cast<std::size_t>(index);
    if (!SetDocProp(document, table.PropNames[i], values[i])) {
      report.failed_keys.push_back(table.PropNames[i]);  // skipped; the next write follows
    }
  }

  if (mode == SaveMode::kSaveAllOrNone && !report.failed_keys.empty()) {
    report.withheld = true;  // the writes stay in memory; the caller closes without saving
    return report;
  }

  // The refresh comes after all the writes so that fields pick up the new values. A failed count
  // is taken as zero fields, and saving still goes ahead.
  const word::Result<int> count = document->FieldCount();
  for (int i = 0; i < count.value_or(0); ++i) {
    if (document->UpdateField(i)) {
      if (ShowsAProperty(document->FieldCode(i).value_or(""))) ++report.fields_updated;
    } else {
      ++report.fields_failed;  // a field that cannot be refreshed keeps its result
    }
  }

  if (mode != SaveMode::kLeaveUnsaved) {
    // Asked before Save, so that the answer reflects the writes and refreshes and not the save
    // itself; a failed query counts as changed.
    report.unchanged = document->Saved().value_or(false);
    if (word::Status saved = document->Save(); !saved) report.save_error = saved.error();
  }
  return report;
}

std::optional<std::string> StoreFailureMessage(const StoreReport& report) {
  // Failed field refreshes alone produce no message.
  if (!report.save_error && report.failed_keys.empty()) return std::nullopt;
  std::string message;
  if (report.save_error) {
    message = "Не удалось сохранить документ: " + std::to_string(report.save_error->number) +
              ".\r\n" + report.save_error->description;
  }
  if (!report.failed_keys.empty()) {
    if (!message.empty()) message += "\r\n";
    message += "Не записаны свойства:";
    for (std::size_t i = 0; i < report.failed_keys.size(); ++i) {
      // Failed keys тема and код give "Не записаны свойства: тема, код."
      message += (i == 0 ? " " : ", ") + report.failed_keys[i];
    }
    message += ".";
    if (report.withheld) message += " Документ не изменён.";
  }
  return message;
}

}  // namespace props
