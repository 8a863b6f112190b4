/*
 * Makes a document from a template: loads the values the template holds, lays the given ones over
 * them, stores the full set and saves under the new name. Nothing is written to out_path before
 * SaveAs, so earlier failures leave no output. Once the application exists, each return must be
 * preceded by Quit, as no guard object does it.
 */
#include "cli/NewDocument.h"

#include <filesystem>

#include "props/DocProps.h"
#include "props/StoreProps.h"
#include "props/Text.h"
#include "word/Connection.h"
#include "word/Errors.h"

namespace cli {
namespace {

// Without a number, one is chosen by exit code: kExitUsage gives kUsageErrorNumber, others
// kInternalErrorNumber. The text is copied into failure before it is moved.
SetOutcome Failed(int exit_code, std::string error, std::int32_t number = 0) {
  SetOutcome outcome;
  outcome.exit_code = exit_code;
  outcome.failure = {number != 0               ? number
                     : exit_code == kExitUsage ? kUsageErrorNumber
                                               : kInternalErrorNumber,
                     error};
  outcome.error = std::move(error);
  return outcome;
}

std::string Describe(const word::Error& error) {
  return error.description + " (ошибка " + std::to_string(error.number) + ")";
}

}  // namespace

SetOutcome NewDocument(word::Provider& provider, props::PropertyTable& table,
                       const std::string& template_path, const std::string& out_path,
                       const std::map<int, std::string>& given, Overwrite overwrite) {
  if (!word::OrdinaryFileExists(template_path)) {
    return Failed(kExitUsage, template_path + ": файл шаблона не найден",
                  word::Number(word::ErrorCode::kFileNotFound));
  }
  std::error_code ignored;
  // The non-throwing exists counts an error as absent; SaveAs is still told not to replace.
  if (overwrite == Overwrite::kNever && std::filesystem::exists(out_path, ignored)) {
    return Failed(kExitUsage, out_path + ": файл уже существует (--force, чтобы заменить)",
                  kOutputExistsNumber);
  }

  word::ApplicationPtr application = provider.CreateInstance(word::InstancePurpose::kDocuments);
  if (!application) return Failed(kExitFailed, "не удалось запустить обработчик документов");
  word::Result<word::DocumentPtr> added = application->DocumentsAdd(template_path);
  if (!added) {
    (void)application->Quit();
    return Failed(kExitFailed, template_path + ": " + Describe(added.error()),
                  added.error().number);
  }
  // Borrowed from added, which keeps it alive.
  word::Document* document = added->get();

  (void)props::LoadDocProps(document, table);
  props::FieldTexts fields = props::LoadedFields(table);
  // Keys not given keep the template's values: {3: "x"} changes entry 3 alone.
  for (const auto& [index, text] : given) fields[static_cast<std::size_t>(index)] = text;
  const props::StoreReport report =
      props::StoreProps(document, table, fields, props::SaveMode::kLeaveUnsaved);

  SetOutcome outcome;
  outcome.code = report.code;
  outcome.fields_updated = report.fields_updated;
  outcome.fields_failed = report.fields_failed;
  // One failed key abandons the document. Failed fields are only counted.
  if (!report.failed_keys.empty()) {
    (void)application->Quit();
    return Failed(kExitFailed, out_path + ": " + props::StoreFailureMessage(report).value_or(""));
  }

  // A replaced file is only replaced once the new document stands whole beside it.
  const word::Replace replace =
      overwrite == Overwrite::kReplace ? word::Replace::kYes : word::Replace::kNo;
  const word::Status saved = document->SaveAs(out_path, replace);
  (void)application->Quit();
  if (!saved) {
    return Failed(kExitFailed, out_path + ": " + Describe(saved.error()), saved.error().number);
  }
  return outcome;
}

}  // namespace cli
