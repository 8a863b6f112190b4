#include "cli/NewDocument.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "engine/EmbeddedDocument.h"
#include "engine/core/Errors.h"
#include "props/DocProps.h"
#include "props/StoreProps.h"
#include "props/Text.h"
#include "word/Connection.h"

namespace cli {
namespace {

SetOutcome Failed(int exit_code, std::string error) {
  SetOutcome outcome;
  outcome.exit_code = exit_code;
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
    return Failed(kExitUsage, template_path + ": файл шаблона не найден");
  }
  std::error_code ignored;
  const bool exists = std::filesystem::exists(out_path, ignored);
  if (exists && overwrite == Overwrite::kNever) {
    return Failed(kExitUsage, out_path + ": файл уже существует (--force, чтобы заменить)");
  }

  word::ApplicationPtr application = provider.CreateInstance(word::InstancePurpose::kDocuments);
  if (!application) return Failed(kExitFailed, "не удалось запустить обработчик документов");
  // A file another program holds is not replaced under it, as set would not write it: the
  // open takes our lock on it (or refuses), and the lock stays until the new file stands.
  if (exists) {
    word::Result<word::DocumentPtr> replaced = application->DocumentsOpen(out_path);
    if (!replaced &&
        replaced.error().number == engine::Number(engine::ErrorCode::kLockedByAnotherProgram)) {
      (void)application->Quit();
      return Failed(kExitFailed, out_path + ": " + Describe(replaced.error()));
    }
  }
  word::Result<word::DocumentPtr> added = application->DocumentsAdd(template_path);
  if (!added) {
    (void)application->Quit();
    return Failed(kExitFailed, template_path + ": " + Describe(added.error()));
  }
  auto* document = dynamic_cast<engine::EmbeddedDocument*>(added->get());
  if (document == nullptr || document->package() == nullptr) {
    (void)application->Quit();
    return Failed(kExitFailed, "документ из шаблона не получен");
  }

  (void)props::LoadDocProps(document, table);
  props::FieldTexts fields = props::LoadedFields(table);
  for (const auto& [index, text] : given) fields[static_cast<std::size_t>(index)] = text;
  const props::StoreReport report =
      props::StoreProps(document, table, fields, props::SaveMode::kLeaveUnsaved);

  SetOutcome outcome;
  outcome.code = report.code;
  outcome.fields_updated = report.fields_updated;
  outcome.fields_failed = report.fields_failed;
  if (!report.failed_keys.empty()) {
    (void)application->Quit();
    return Failed(kExitFailed, out_path + ": " + props::StoreFailureMessage(report).value_or(""));
  }

  // A replaced file is only removed once the new document stands whole beside it.
  const std::string target =
      exists ? out_path + ".titlepage-new-" + std::to_string(::getpid()) : out_path;
  if (word::Status saved = document->package()->SaveAsNew(target, 0644); !saved) {
    (void)application->Quit();
    if (exists) std::remove(target.c_str());  // never a file this call did not make
    return Failed(kExitFailed, out_path + ": " + Describe(saved.error()));
  }
  if (exists) {
    std::filesystem::rename(target, out_path, ignored);
    if (ignored) {
      (void)application->Quit();
      std::remove(target.c_str());
      return Failed(kExitFailed, out_path + ": не удалось заменить файл: " + ignored.message());
    }
  }
  (void)application->Quit();  // and with it our lock on the replaced file
  return outcome;
}

}  // namespace cli
