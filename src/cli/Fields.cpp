/*
 * Turns the audit of one document's fields into a Russian text listing or one JSON object. Fields
 * checks the path, opens the document, collects the map's origin, the key lookup and the field
 * reports, closes everything, and only then has props::AuditFields judge the reports. The result
 * goes to PrintText or to AuditJson, and both take the wording of a field's place from PlaceOf.
 * Stories and page types are named twice, in Russian for people and as English codes for JSON, so
 * a new enumerator needs a case in both sets of functions.
 */
#include "cli/Fields.h"

#include <algorithm>
#include <ostream>

#include "maps/MappedDocument.h"
#include "props/Keys.h"
#include "text/Ascii.h"
#include "text/Utf8.h"
#include "word/Errors.h"

namespace cli {
namespace {

constexpr std::size_t kPrintedCharacters = 200;  // of a value or result in the text listing

// OneLine, cut after kPrintedCharacters characters with "…".
std::string Printed(std::string_view text) {
  // The cut is made before OneLine writes its escapes, so an escape such as \n is never split, and
  // the printed text may run past 200 characters. A text of exactly 200 characters gets no
  // ellipsis.
  const std::size_t shown = text::PrefixLength(text, kPrintedCharacters);
  if (shown < text.size()) return OneLine(text.substr(0, shown)) + "…";
  return OneLine(text);
}

std::string_view StoryName(word::StoryKind story) {
  switch (story) {
    case word::StoryKind::kMainText:
      return "основной текст";
    case word::StoryKind::kHeader:
      return "верхний колонтитул";
    case word::StoryKind::kFooter:
      return "нижний колонтитул";
    case word::StoryKind::kFootnotes:
      return "сноски";
    case word::StoryKind::kEndnotes:
      return "концевые сноски";
    case word::StoryKind::kComments:
      return "примечания";
  }
  // The switch has no default, so a compiler that checks enumerations can point out a missing
  // case; this return covers values outside the enumeration.
  return {};
}

// The names start with a space because PlaceOf appends them directly to the story's name; the
// default type adds nothing.
std::string_view TypeName(word::HeaderFooterType type) {
  switch (type) {
    case word::HeaderFooterType::kDefault:
      return "";
    case word::HeaderFooterType::kFirst:
      return " первой страницы";
    case word::HeaderFooterType::kEven:
      return " чётных страниц";
  }
  return {};
}

std::string_view StoryCode(word::StoryKind story) {
  switch (story) {
    case word::StoryKind::kMainText:
      return "main";
    case word::StoryKind::kHeader:
      return "header";
    case word::StoryKind::kFooter:
      return "footer";
    case word::StoryKind::kFootnotes:
      return "footnotes";
    case word::StoryKind::kEndnotes:
      return "endnotes";
    case word::StoryKind::kComments:
      return "comments";
  }
  return {};
}

// Unlike TypeName, the default type is spelled out, so the JSON value is not empty for any
// enumerator.
std::string_view TypeCode(word::HeaderFooterType type) {
  switch (type) {
    case word::HeaderFooterType::kDefault:
      return "default";
    case word::HeaderFooterType::kFirst:
      return "first";
    case word::HeaderFooterType::kEven:
      return "even";
  }
  return {};
}

void PrintFieldText(const props::AuditedField& audited, std::ostream& out) {
  const word::FieldReport& field = audited.field;
  // index counts from 0 and the listing from 1; FieldJson gives the same number.
  out << "[" << field.index + 1 << "] " << PlaceOf(field) << ": " << text::Trim(field.instruction);
  if (field.kind == "DOCPROPERTY") {
    out << "\n    свойство: " << (field.property.empty() ? "(не названо)" : field.property);
    // A property without a value gets no "=" part, while an empty value is printed as «», so the
    // two can be told apart.
    if (field.value) out << " = «" << Printed(word::RenderAsText(*field.value)) << "»";
  }
  out << "\n    показано: «" << Printed(field.results.empty() ? "" : field.results.front()) << "»";
  if (field.copies > 1) out << " (в обеих ветвях надписи)";
  out << "\n    " << props::VerdictText(audited.verdict);
  if (audited.verdict == props::Verdict::kStale && field.refreshed) {
    out << ": обновится на «" << Printed(*field.refreshed) << "»";
  } else if (audited.verdict == props::Verdict::kForeignKey && field.refreshed && !field.current) {
    // The foreign-key verdict does not itself say that the shown text is outdated, so this is
    // added when a refreshed text exists and current is false. A current field gets the verdict
    // alone.
    out << ", устарело: обновится на «" << Printed(*field.refreshed) << "»";
  }
  if (!audited.reason.empty()) out << ": " << audited.reason;
  out << "\n";
}

void PrintText(const std::string& path, const props::FieldsAudit& audit, std::ostream& out) {
  out << path << ": полей " << audit.fields.size() << "\n";
  for (const props::AuditedField& audited : audit.fields) PrintFieldText(audited, out);
  out << "Итого:";
  // Relies on the verdicts being numbered from 0 to kVerdictCount - 1 in step with counts.
  // Verdicts with a zero count are printed too.
  for (int i = 0; i < props::kVerdictCount; ++i) {
    out << (i == 0 ? " " : ", ") << props::VerdictText(static_cast<props::Verdict>(i)) << " "
        << audit.counts[static_cast<std::size_t>(i)];
  }
  out << "\n";
  if (!audit.keys_not_shown.empty()) {
    out << "Ключи, которых не показывает ни одно поле (" << audit.keys_not_shown.size()
        << "): " << props::JoinedNames(audit.keys_not_shown, audit.keys_not_shown.size()) << "\n";
  }
  out << audit.conclusion << "\n";
}

// Keeps an absent text (null) distinct from an empty one ("").
Json OptionalJson(const std::optional<std::string>& text) {
  bool escaped = false;
  return text ? Json(ValidUtf8(*text, escaped)) : Json(nullptr);
}

Json FieldJson(const props::AuditedField& audited) {
  const word::FieldReport& field = audited.field;
  bool escaped = false;
  Json sections = Json::array();
  // Uses are written as they come, repeats included; only PlaceOf merges them.
  for (const word::StoryUse& use : field.uses) {
    sections.push_back(Json{{"section", use.section}, {"type", TypeCode(use.type)}});
  }
  // up_to_date is null, not false, when there is no refreshed text to compare with. A missing
  // property name stays an empty string, whereas a missing key or reason becomes null.
  return Json{
      {"number", field.index + 1},
      {"story", StoryCode(field.story)},
      {"sections", std::move(sections)},
      {"part", ValidUtf8(field.part, escaped)},
      {"text_box", field.in_text_box},
      {"copies", field.copies},
      {"place", PlaceOf(field)},
      {"instruction", ValidUtf8(field.instruction, escaped)},
      {"kind", ValidUtf8(field.kind, escaped)},
      {"property", ValidUtf8(field.property, escaped)},
      {"key", audited.key.empty() ? Json(nullptr) : Json(audited.key)},
      {"value",
       OptionalJson(field.value ? std::optional<std::string>(word::RenderAsText(*field.value))
                                : std::nullopt)},
      {"result", ValidUtf8(field.results.empty() ? "" : field.results.front(), escaped)},
      {"refreshed", OptionalJson(field.refreshed)},
      {"up_to_date", field.refreshed ? Json(field.current) : Json(nullptr)},
      {"verdict", props::VerdictCode(audited.verdict)},
      {"verdict_text", props::VerdictText(audited.verdict)},
      {"reason", audited.reason.empty() ? Json(nullptr) : Json(audited.reason)}};
}

Json AuditJson(const std::string& path, const props::FieldsAudit& audit) {
  // ok is false on the same flag that makes Fields return kExitFailed, so the object and the exit
  // code agree.
  Json object = DocumentJson(path, !audit.failed);
  Json fields = Json::array();
  for (const props::AuditedField& audited : audit.fields) fields.push_back(FieldJson(audited));
  object["fields"] = std::move(fields);
  Json summary = Json::object();
  for (int i = 0; i < props::kVerdictCount; ++i) {
    summary[std::string(props::VerdictCode(static_cast<props::Verdict>(i)))] =
        audit.counts[static_cast<std::size_t>(i)];
  }
  object["summary"] = std::move(summary);
  object["keys_not_shown"] = audit.keys_not_shown;
  bool escaped = false;
  Json others = Json::array();
  for (const std::string& name : audit.other_properties) others.push_back(ValidUtf8(name, escaped));
  object["other_properties"] = std::move(others);
  object["keys_shown_nowhere"] = audit.keys_shown_nowhere;
  object["conclusion"] = ValidUtf8(audit.conclusion, escaped);
  return object;
}

}  // namespace

std::string PlaceOf(const word::FieldReport& field) {
  std::string place(StoryName(field.story));
  if (field.story == word::StoryKind::kHeader || field.story == word::StoryKind::kFooter) {
    // A part no section shows; an application that names no parts tells no sections.
    if (field.uses.empty() && !field.part.empty()) place += " (ни один раздел его не показывает)";
    // One clause per kind of page, in the order the sections first use them.
    std::vector<word::HeaderFooterType> types;
    for (const word::StoryUse& use : field.uses) {
      if (std::find(types.begin(), types.end(), use.type) == types.end()) types.push_back(use.type);
    }
    // Uses (1, default), (2, default), (1, first) of a header give "верхний колонтитул, разделы 1,
    // 2; первой страницы, раздел 1".
    for (std::size_t t = 0; t < types.size(); ++t) {
      std::vector<int> sections;
      for (const word::StoryUse& use : field.uses) {
        if (use.type == types[t] &&
            std::find(sections.begin(), sections.end(), use.section) == sections.end()) {
          sections.push_back(use.section);
        }
      }
      std::string list;
      for (std::size_t i = 0; i < sections.size(); ++i) {
        list += (i == 0 ? "" : ", ") + std::to_string(sections[i]);
      }
      const bool plain = types[t] == word::HeaderFooterType::kDefault;
      // The default type has an empty name, so after another clause it needs a word of its own:
      // first then default in section 1 gives "верхний колонтитул первой страницы, раздел 1;
      // обычный, раздел 1".
      place += std::string(t == 0 ? "" : ";") +
               std::string(t > 0 && plain ? " обычный" : TypeName(types[t])) +
               (sections.size() == 1 ? ", раздел " : ", разделы ") + list;
    }
  }
  if (field.in_text_box) place += ", надпись";
  return place;
}

int Fields(word::Provider& provider, const props::PropertyTable& table, const std::string& path,
           const CommonOptions& options, std::ostream& out, std::ostream& err) {
  // Checked before an application is started, so a wrong path costs no start and returns the usage
  // code.
  if (const std::optional<std::string> problem = MissingFileProblem(path)) {
    return ReportFailure(options, out, err, path,
                         {word::Number(word::ErrorCode::kFileNotFound), *problem}, *problem,
                         kExitUsage);
  }
  word::ApplicationPtr application = provider.CreateInstance(word::InstancePurpose::kDocuments);
  if (!application) {
    const word::Error failure{kInternalErrorNumber, "не удалось запустить обработчик документов"};
    return ReportFailure(options, out, err, path, failure, path + ": " + failure.description,
                         kExitFailed);
  }
  // Declared outside the block below so that the reports outlive the document; both branches
  // overwrite this initial failure.
  word::Result<std::vector<word::FieldReport>> reports =
      word::Fail(kInternalErrorNumber, "документ не открыт");
  std::optional<std::string> map_origin;
  props::KeysOfProperty keys_of;
  if (word::Result<word::DocumentPtr> document = application->DocumentsOpen(path)) {
    // The origin is copied out here because the map is looked up through the document, which is
    // closed before printing.
    if (const maps::Map* map = maps::ServingMap(**document)) map_origin = map->origin;
    keys_of = maps::MappedKeys(**document);
    reports = (*document)->FieldAudit();
    (void)(*document)->Close();
  } else {
    reports = word::Fail(document.error());
  }
  (void)application->Quit();
  // Handles a failed open and a failed FieldAudit alike, and comes after Quit so that this early
  // return does not leave the application running.
  if (!reports) {
    const word::Error& failure = reports.error();
    return ReportFailure(
        options, out, err, path, failure,
        path + ": " + failure.description + " (ошибка " + std::to_string(failure.number) + ")",
        kExitFailed);
  }
  const props::FieldsAudit audit = props::AuditFields(std::move(*reports), table, keys_of);
  // At any other verbosity nothing is printed and the exit code alone carries the result.
  if (options.verbosity == Verbosity::kNormal) {
    if (options.output == Output::kJson) {
      Json object = AuditJson(path, audit);
      // Added here because AuditJson does not know the map; the member is present even without
      // one, as null.
      object["map"] = map_origin ? Json(*map_origin) : Json(nullptr);
      (void)WriteJsonLine(out, object);
    } else {
      if (map_origin) out << "карта свойств: " << *map_origin << "\n";
      PrintText(path, audit, out);
    }
  }
  // A failed audit returns 1 although the full listing was printed; it means bad fields, not an
  // unreadable document.
  return audit.failed ? kExitFailed : kExitOk;
}

std::optional<std::string> KeysShownNowhere(word::Document& document,
                                            const props::PropertyTable& table) {
  // Uses the same key lookup as Fields, so mapped names count alike in both; the caller keeps the
  // document open and closes it.
  return props::KeysShownNowhere(document, table, maps::MappedKeys(document));
}

}  // namespace cli
