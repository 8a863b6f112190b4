#include "cli/Fields.h"

#include <algorithm>
#include <ostream>

#include "maps/MappedDocument.h"
#include "props/Text.h"
#include "word/Errors.h"

namespace cli {
namespace {

constexpr std::size_t kNamedInConclusion = 3;    // other properties named before «…»
constexpr std::size_t kPrintedCharacters = 200;  // of a value or result in the text listing

struct VerdictNames {
  std::string_view text;
  std::string_view code;
};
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

// The key of the table that is the same name as name, or "".
std::string KeyNamed(std::string_view name, const props::PropertyTable& table) {
  for (int i = 0; i < props::kPropCount; ++i) {
    const std::string& key = table.PropNames[static_cast<std::size_t>(i)];
    if (props::SameName(key, name)) return key;
  }
  return {};
}

void Judge(AuditedField& audited, const props::PropertyTable& table) {
  const word::FieldReport& field = audited.field;
  if (field.kind != "DOCPROPERTY") {
    audited.verdict = Verdict::kOtherField;
    return;
  }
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

std::string Joined(const std::vector<std::string>& names, std::size_t at_most) {
  std::string text;
  for (std::size_t i = 0; i < names.size() && i < at_most; ++i) {
    text += (i == 0 ? "" : ", ") + names[i];
  }
  if (names.size() > at_most) text += ", …";
  return text;
}

std::string Conclusion(const FieldsAudit& audit, int docproperty_fields) {
  const int shown = props::kPropCount - static_cast<int>(audit.keys_not_shown.size());
  const std::string nowhere = "Ни одно поле документа не показывает ключи программы: ";
  if (docproperty_fields == 0) return nowhere + "в документе нет полей DOCPROPERTY.";
  if (shown == 0 && !audit.other_properties.empty()) {
    return nowhere + "шаблон использует свои свойства (" +
           Joined(audit.other_properties, kNamedInConclusion) + ").";
  }
  if (shown == 0) {
    return nowhere + "поля с ними заблокированы, повреждены или называют недостающие свойства.";
  }
  std::string line = "Поля показывают " + std::to_string(shown) + " из " +
                     std::to_string(props::kPropCount) + " ключей программы";
  const int stale = audit.counts[At(Verdict::kStale)];
  if (stale > 0) {
    line += "; устарело полей: " + std::to_string(stale) + ", их обновит `titlepage-cli set`";
  } else {
    line += ", все эти поля актуальны";
  }
  if (!audit.other_properties.empty()) {
    line += "; свои свойства шаблона: " + Joined(audit.other_properties, kNamedInConclusion);
  }
  return line + ".";
}

// OneLine, cut after kPrintedCharacters characters with "…".
std::string Printed(std::string_view text) {
  std::size_t characters = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if ((static_cast<unsigned char>(text[at]) & 0xC0u) == 0x80u) continue;
    if (characters++ == kPrintedCharacters) return OneLine(text.substr(0, at)) + "…";
  }
  return OneLine(text);
}

std::string Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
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
  return {};
}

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

void PrintFieldText(const AuditedField& audited, std::ostream& out) {
  const word::FieldReport& field = audited.field;
  out << "[" << field.index + 1 << "] " << PlaceOf(field) << ": " << Trimmed(field.instruction);
  if (field.kind == "DOCPROPERTY") {
    out << "\n    свойство: " << (field.property.empty() ? "(не названо)" : field.property);
    if (field.value) out << " = «" << Printed(word::RenderAsText(*field.value)) << "»";
  }
  out << "\n    показано: «" << Printed(field.results.empty() ? "" : field.results.front()) << "»";
  if (field.copies > 1) out << " (в обеих ветвях надписи)";
  out << "\n    " << VerdictText(audited.verdict);
  if (audited.verdict == Verdict::kStale && field.refreshed) {
    out << ": обновится на «" << Printed(*field.refreshed) << "»";
  } else if (audited.verdict == Verdict::kForeignKey && field.refreshed && !field.current) {
    out << ", устарело: обновится на «" << Printed(*field.refreshed) << "»";
  }
  if (!audited.reason.empty()) out << ": " << audited.reason;
  out << "\n";
}

void PrintText(const std::string& path, const FieldsAudit& audit, std::ostream& out) {
  out << path << ": полей " << audit.fields.size() << "\n";
  for (const AuditedField& audited : audit.fields) PrintFieldText(audited, out);
  out << "Итого:";
  for (int i = 0; i < kVerdictCount; ++i) {
    out << (i == 0 ? " " : ", ") << kVerdictNames[static_cast<std::size_t>(i)].text << " "
        << audit.counts[static_cast<std::size_t>(i)];
  }
  out << "\n";
  if (!audit.keys_not_shown.empty()) {
    out << "Ключи, которых не показывает ни одно поле (" << audit.keys_not_shown.size()
        << "): " << Joined(audit.keys_not_shown, audit.keys_not_shown.size()) << "\n";
  }
  out << audit.conclusion << "\n";
}

Json OptionalJson(const std::optional<std::string>& text) {
  bool escaped = false;
  return text ? Json(ValidUtf8(*text, escaped)) : Json(nullptr);
}

Json FieldJson(const AuditedField& audited) {
  const word::FieldReport& field = audited.field;
  bool escaped = false;
  Json sections = Json::array();
  for (const word::StoryUse& use : field.uses) {
    sections.push_back(Json{{"section", use.section}, {"type", TypeCode(use.type)}});
  }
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
      {"value", OptionalJson(field.value ? std::optional<std::string>(word::RenderAsText(*field.value))
                                         : std::nullopt)},
      {"result", ValidUtf8(field.results.empty() ? "" : field.results.front(), escaped)},
      {"refreshed", OptionalJson(field.refreshed)},
      {"up_to_date", field.refreshed ? Json(field.current) : Json(nullptr)},
      {"verdict", VerdictCode(audited.verdict)},
      {"verdict_text", VerdictText(audited.verdict)},
      {"reason", audited.reason.empty() ? Json(nullptr) : Json(audited.reason)}};
}

Json AuditJson(const std::string& path, const FieldsAudit& audit) {
  Json object = DocumentJson(path, !audit.failed);
  Json fields = Json::array();
  for (const AuditedField& audited : audit.fields) fields.push_back(FieldJson(audited));
  object["fields"] = std::move(fields);
  Json summary = Json::object();
  for (int i = 0; i < kVerdictCount; ++i) {
    summary[std::string(kVerdictNames[static_cast<std::size_t>(i)].code)] =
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

std::string_view VerdictText(Verdict verdict) { return kVerdictNames[At(verdict)].text; }
std::string_view VerdictCode(Verdict verdict) { return kVerdictNames[At(verdict)].code; }

KeysOfProperty MappedKeys(const word::Document& document) {
  const maps::Map* map = maps::ServingMap(document);
  if (map == nullptr) return nullptr;
  return [properties = map->properties](std::string_view property) {
    std::vector<std::string> keys;
    for (const maps::MappedProperty& mapped : properties) {
      if (!props::SameName(mapped.name, property)) continue;
      for (int key : mapped.keys) {
        keys.emplace_back(props::PropertyKeys()[static_cast<std::size_t>(key)]);
      }
    }
    return keys;
  };
}

FieldsAudit AuditFields(std::vector<word::FieldReport> reports, const props::PropertyTable& table,
                        const KeysOfProperty& keys_of) {
  FieldsAudit audit;
  std::vector<bool> shown(static_cast<std::size_t>(props::kPropCount), false);
  int docproperty_fields = 0;
  for (word::FieldReport& report : reports) {
    AuditedField audited;
    audited.field = std::move(report);
    Judge(audited, table);
    ++audit.counts[At(audited.verdict)];
    if (audited.verdict == Verdict::kNoProperty || audited.verdict == Verdict::kDamaged) {
      audit.failed = true;
    }
    if (audited.verdict != Verdict::kOtherField) ++docproperty_fields;
    if (audited.verdict == Verdict::kCurrent || audited.verdict == Verdict::kStale) {
      std::vector<std::string> keys = keys_of ? keys_of(audited.field.property)
                                              : std::vector<std::string>();
      keys.push_back(audited.key);
      for (int i = 0; i < props::kPropCount; ++i) {
        const std::string& name = table.PropNames[static_cast<std::size_t>(i)];
        if (std::find(keys.begin(), keys.end(), name) != keys.end()) {
          shown[static_cast<std::size_t>(i)] = true;
        }
      }
    }
    const std::string& named = audited.field.stored_name.value_or(audited.field.property);
    if (audited.verdict != Verdict::kOtherField && audited.key.empty() && !named.empty() &&
        std::none_of(audit.other_properties.begin(), audit.other_properties.end(),
                     [&](const std::string& seen) { return props::SameName(seen, named); })) {
      audit.other_properties.push_back(named);
    }
    audit.fields.push_back(std::move(audited));
  }
  for (int i = 0; i < props::kPropCount; ++i) {
    if (!shown[static_cast<std::size_t>(i)]) {
      audit.keys_not_shown.push_back(table.PropNames[static_cast<std::size_t>(i)]);
    }
  }
  audit.keys_shown_nowhere = audit.keys_not_shown.size() == props::kPropCount;
  audit.conclusion = Conclusion(audit, docproperty_fields);
  return audit;
}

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
  word::Result<std::vector<word::FieldReport>> reports =
      word::Fail(kInternalErrorNumber, "документ не открыт");
  std::optional<std::string> map_origin;
  KeysOfProperty keys_of;
  if (word::Result<word::DocumentPtr> document = application->DocumentsOpen(path)) {
    if (const maps::Map* map = maps::ServingMap(**document)) map_origin = map->origin;
    keys_of = MappedKeys(**document);
    reports = (*document)->FieldAudit();
    (void)(*document)->Close();
  } else {
    reports = word::Fail(document.error());
  }
  (void)application->Quit();
  if (!reports) {
    const word::Error& failure = reports.error();
    return ReportFailure(options, out, err, path, failure,
                         path + ": " + failure.description + " (ошибка " +
                             std::to_string(failure.number) + ")",
                         kExitFailed);
  }
  const FieldsAudit audit = AuditFields(std::move(*reports), table, keys_of);
  if (options.verbosity == Verbosity::kNormal) {
    if (options.output == Output::kJson) {
      Json object = AuditJson(path, audit);
      object["map"] = map_origin ? Json(*map_origin) : Json(nullptr);
      (void)WriteJsonLine(out, object);
    } else {
      if (map_origin) out << "карта свойств: " << *map_origin << "\n";
      PrintText(path, audit, out);
    }
  }
  return audit.failed ? kExitFailed : kExitOk;
}

std::optional<std::string> KeysShownNowhere(word::Document& document,
                                            const props::PropertyTable& table) {
  word::Result<std::vector<word::FieldReport>> reports = document.FieldAudit();
  if (!reports) return std::nullopt;
  const FieldsAudit audit = AuditFields(std::move(*reports), table, MappedKeys(document));
  if (!audit.keys_shown_nowhere) return std::nullopt;
  return audit.conclusion;
}

}  // namespace cli
