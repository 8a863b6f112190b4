#include "cli/Commands.h"

#include <ostream>

#include "cli/Fields.h"
#include "cli/Json.h"
#include "props/DocProps.h"
#include "props/FieldRules.h"
#include "props/StoreProps.h"
#include "props/Text.h"
#include "word/Connection.h"

namespace cli {
namespace {

std::string EditableKeys(const props::PropertyTable& table) {
  std::string keys;
  for (int i = 1; i < props::kFieldCount; ++i) {
    if (!keys.empty()) keys += ", ";
    keys += table.PropNames[static_cast<std::size_t>(i)];
  }
  return keys;
}

void PrintError(std::ostream& err, const std::string& path, const word::Error& error) {
  err << "titlepage-cli: " << path << ": " << error.description << " (ошибка " << error.number
      << ")\n";
}

[[nodiscard]] word::Result<std::pair<word::ApplicationPtr, word::DocumentPtr>> OpenDocument(
    word::Provider& provider, const std::string& path) {
  word::ApplicationPtr application = provider.CreateInstance(word::InstancePurpose::kDocuments);
  if (!application) return word::Fail(-1, "не удалось запустить обработчик документов");
  word::Result<word::DocumentPtr> document = application->DocumentsOpen(path);
  if (!document) {
    (void)application->Quit();
    return word::Fail(document.error());
  }
  return std::make_pair(application, *document);
}

}  // namespace

std::string OneLine(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      out += c;
    }
  }
  return out;
}

Assignments ParseAssignments(const std::vector<std::string>& arguments,
                             const props::PropertyTable& table) {
  Assignments result;
  for (const std::string& argument : arguments) {
    const auto equals = argument.find('=');
    const std::string key = argument.substr(0, equals);
    int index = -1;
    for (int i = 1; i < props::kFieldCount; ++i) {
      if (table.PropNames[static_cast<std::size_t>(i)] == key) index = i;
    }
    if (equals == std::string::npos || index < 0) {
      result.error = "неизвестный ключ «" + key + "»; можно задать: " + EditableKeys(table);
      return result;
    }
    const std::string value = argument.substr(equals + 1);
    if (const std::string problem = props::ValueProblem(index, value); !problem.empty()) {
      result.error = "значение «" + value + "» для «" + key + "»: нужно " + problem;
      return result;
    }
    result.by_index[index] = value;
  }
  return result;
}

int Show(word::Provider& provider, const props::PropertyTable& table, const std::string& path,
         Output output, std::ostream& out, std::ostream& err) {
  if (!word::OrdinaryFileExists(path)) {
    err << "titlepage-cli: " << path << ": файл не найден\n";
    return kExitUsage;
  }
  auto opened = OpenDocument(provider, path);
  if (!opened) {
    PrintError(err, path, opened.error());
    return kExitFailed;
  }
  auto& [application, document] = *opened;
  int stored = 0;
  if (output == Output::kJson) out << "{\"file\": " << JsonString(path) << ", \"properties\": [";
  for (std::size_t i = 0; i < static_cast<std::size_t>(props::kPropCount); ++i) {
    const std::string& key = table.PropNames[i];
    word::Result<word::PropertyValue> value = document->GetCustomProperty(key);
    const std::string text = value ? word::RenderAsText(*value) : table.PropDefaults[i];
    if (value) ++stored;
    if (output == Output::kJson) {
      out << (i == 0 ? "" : ", ") << "{\"key\": " << JsonString(key)
          << ", \"value\": " << JsonString(text) << ", \"stored\": " << (value ? "true" : "false")
          << "}";
    } else {
      out << key << ": " << OneLine(text) << (value ? "" : "  (нет в документе, по умолчанию)")
          << "\n";
    }
  }
  // A document that lacks some of the keys has not been through `set` yet (a department's
  // template, say): tell when no field would show them. One that holds all 30 had `set` say
  // so after saving, and its `show` keeps to the properties part, whatever the document's size.
  const std::optional<std::string> nowhere =
      stored < props::kPropCount ? KeysShownNowhere(*document, table) : std::nullopt;
  if (output == Output::kJson) {
    out << "], \"fields_conclusion\": " << (nowhere ? JsonString(*nowhere) : "null") << "}\n";
  } else if (nowhere) {
    out << *nowhere << "\n";
  }
  (void)document->Close();
  (void)application->Quit();
  return kExitOk;
}

SetOutcome StoreDocument(word::Provider& provider, props::PropertyTable& table,
                         const std::string& path, const std::map<int, std::string>& given,
                         KeysCheck check) {
  SetOutcome outcome;
  if (!word::OrdinaryFileExists(path)) {
    outcome.exit_code = kExitUsage;
    outcome.error = path + ": файл не найден";
    return outcome;
  }
  auto opened = OpenDocument(provider, path);
  if (!opened) {
    outcome.exit_code = kExitFailed;
    outcome.error = path + ": " + opened.error().description + " (ошибка " +
                    std::to_string(opened.error().number) + ")";
    return outcome;
  }
  auto& [application, document] = *opened;
  (void)props::LoadDocProps(document.get(), table);

  props::FieldTexts fields = props::LoadedFields(table);
  for (const auto& [index, text] : given) fields[static_cast<std::size_t>(index)] = text;
  const props::StoreReport report =
      props::StoreProps(document.get(), table, fields, props::SaveMode::kSave);
  if (check == KeysCheck::kAfterSave && !report.save_error)
    outcome.keys_shown_nowhere = KeysShownNowhere(*document, table);
  (void)application->Quit();

  outcome.code = report.code;
  outcome.fields_updated = report.fields_updated;
  outcome.fields_failed = report.fields_failed;
  if (const std::optional<std::string> failure = props::StoreFailureMessage(report)) {
    std::string line = *failure;
    for (std::size_t at = line.find("\r\n"); at != std::string::npos; at = line.find("\r\n")) {
      line.replace(at, 2, " ");
    }
    outcome.exit_code = kExitFailed;
    outcome.error = path + ": " + line;
  }
  return outcome;
}

int Set(word::Provider& provider, props::PropertyTable& table, const std::string& path,
        const std::vector<std::string>& assignments, Output output, std::ostream& out,
        std::ostream& err) {
  const Assignments parsed = ParseAssignments(assignments, table);
  if (!parsed.error.empty()) {
    err << "titlepage-cli: " << parsed.error << "\n";
    return kExitUsage;
  }
  const SetOutcome outcome =
      StoreDocument(provider, table, path, parsed.by_index, KeysCheck::kAfterSave);
  if (output == Output::kJson) {
    out << "{\"file\": " << JsonString(path) << ", \"code\": " << JsonString(outcome.code)
        << ", \"fields_updated\": " << outcome.fields_updated
        << ", \"fields_failed\": " << outcome.fields_failed
        << ", \"saved\": " << (outcome.error.empty() ? "true" : "false")
        << ", \"fields_conclusion\": "
        << (outcome.keys_shown_nowhere ? JsonString(*outcome.keys_shown_nowhere) : "null");
    if (!outcome.error.empty()) out << ", \"error\": " << JsonString(outcome.error);
    out << "}\n";
  } else if (outcome.error.empty()) {
    out << path << ": сохранено, код " << outcome.code
        << ", обновлено полей: " << outcome.fields_updated << "\n";
    if (outcome.keys_shown_nowhere) out << *outcome.keys_shown_nowhere << "\n";
  }
  if (!outcome.error.empty()) err << "titlepage-cli: " << outcome.error << "\n";
  return outcome.exit_code;
}

}  // namespace cli
