/*
 * Passes reads and edits of properties and fields to the engine's document and keeps the user's
 * LibreOffice view of the same file in step with what the engine writes. Save asks LibreOffice
 * first, lets the engine write, then goes through Reload; the order matters because a reload
 * discards edits made there. SaveAs and Close let go of office_, and from then on Save is the
 * engine's alone and Reload succeeds without doing anything.
 */
#include "word/TakenOverPackage.h"

#include <utility>

namespace word {
namespace {

// The number of the error table's «changed by another program».
constexpr std::int32_t kChangedElsewhere = 7007;

}  // namespace

TakenOverPackage::TakenOverPackage(DocumentPtr engine, DocumentPtr office)
    : engine_(std::move(engine)), office_(std::move(office)) {}

std::string TakenOverPackage::Name() const { return engine_->Name(); }
std::string TakenOverPackage::FullName() const { return engine_->FullName(); }
Result<bool> TakenOverPackage::Saved() { return engine_->Saved(); }

Result<PropertyValue> TakenOverPackage::GetCustomProperty(std::string_view key) {
  return engine_->GetCustomProperty(key);
}

Status TakenOverPackage::SetCustomProperty(std::string_view key, const PropertyValue& value) {
  return engine_->SetCustomProperty(key, value);
}

Status TakenOverPackage::AddCustomProperty(std::string_view key, LinkToContent link, int type_code,
                                           const PropertyValue& value) {
  return engine_->AddCustomProperty(key, link, type_code, value);
}

Result<int> TakenOverPackage::FieldCount() { return engine_->FieldCount(); }
Status TakenOverPackage::UpdateField(int index) { return engine_->UpdateField(index); }
Result<std::string> TakenOverPackage::FieldCode(int index) { return engine_->FieldCode(index); }
Result<std::vector<FieldReport>> TakenOverPackage::FieldAudit() { return engine_->FieldAudit(); }

Status TakenOverPackage::Save() {
  if (office_) {
    // Reloading a document the user changed in LibreOffice would throw the changes away.
    Result<bool> untouched = office_->Saved();
    // A failed query refuses the save as well, before anything is written: without an answer,
    // edits in LibreOffice could be lost.
    if (!untouched) return Fail(untouched.error());
    if (!*untouched) {
      return Fail(kChangedElsewhere,
                  "Документ «" + Name() +
                      "» изменён в LibreOffice после того, как программа его открыла. "
                      "Сохранение отменено: сохраните его в LibreOffice и откройте снова.");
    }
  }
  // Read before the save, since what counts is whether there was anything to write. If this query
  // fails, the save still goes ahead and the reload follows as if there had been changes.
  Result<bool> unchanged = engine_->Saved();
  if (Status saved = engine_->Save(); !saved) return saved;
  // Nothing written, nothing for LibreOffice to read anew.
  if (unchanged && *unchanged) return {};
  return Reload();
}

Status TakenOverPackage::SaveAs(std::string_view path, Replace replace) {
  // A failed SaveAs returns here with office_ kept, so the document stays paired with its
  // LibreOffice view.
  if (Status saved = engine_->SaveAs(path, replace); !saved) return saved;
  office_.reset();
  return {};
}

Status TakenOverPackage::Close() {
  office_.reset();
  return engine_->Close();
}

Status TakenOverPackage::Reload() {
  if (!office_) return {};
  if (Status reloaded = office_->Reload(); !reloaded) {
    return Fail(reloaded.error().number, "Файл «" + Name() +
                                             "» записан, но LibreOffice не показал новую версию: " +
                                             reloaded.error().description);
  }
  return {};
}

}  // namespace word
