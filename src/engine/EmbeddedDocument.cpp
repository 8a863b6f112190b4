#include "engine/EmbeddedDocument.h"

#include <exception>
#include <new>
#include <utility>

#include "engine/core/Errors.h"

namespace engine {
namespace {

// Runs call, turning what a library may throw into an error: nothing crosses the interface.
template <class Call>
auto Guarded(Call call) -> decltype(call()) {
  try {
    return call();
  } catch (const std::bad_alloc&) {
    return word::Fail(OutOfMemory());
  } catch (const std::exception& exception) {
    return word::Fail(IoError(exception.what(), 0));
  }
}

}  // namespace

EmbeddedDocument::EmbeddedDocument(std::shared_ptr<FileSystem> file_system,
                                   std::unique_ptr<WordPackage> package,
                                   std::unique_ptr<LockFile> lock, std::string name,
                                   std::string full_name)
    : file_system_(std::move(file_system)),
      package_(std::move(package)),
      lock_(std::move(lock)),
      name_(std::move(name)),
      full_name_(std::move(full_name)) {}

EmbeddedDocument::~EmbeddedDocument() = default;

std::string EmbeddedDocument::Name() const { return name_; }
std::string EmbeddedDocument::FullName() const { return full_name_; }

bool EmbeddedDocument::untitled() const { return package_ && package_->real_path().empty(); }

std::string EmbeddedDocument::real_path() const {
  return package_ ? package_->real_path() : std::string();
}

word::Result<word::PropertyValue> EmbeddedDocument::GetCustomProperty(std::string_view key) {
  if (closed()) return word::Fail(DocumentClosed());
  return Guarded([&] { return package_->GetProperty(key); });
}

word::Status EmbeddedDocument::SetCustomProperty(std::string_view key,
                                                 const word::PropertyValue& value) {
  if (closed()) return word::Fail(DocumentClosed());
  return Guarded([&] { return package_->SetProperty(key, value); });
}

word::Status EmbeddedDocument::AddCustomProperty(std::string_view key, word::LinkToContent link,
                                                 int type_code, const word::PropertyValue& value) {
  if (closed()) return word::Fail(DocumentClosed());
  return Guarded([&] { return package_->AddProperty(key, link, type_code, value); });
}

word::Result<int> EmbeddedDocument::FieldCount() {
  if (closed()) return word::Fail(DocumentClosed());
  return Guarded([&] { return package_->FieldCount(); });
}

word::Status EmbeddedDocument::UpdateField(int index) {
  if (closed()) return word::Fail(DocumentClosed());
  return Guarded([&] { return package_->UpdateField(index); });
}

word::Result<std::vector<word::FieldReport>> EmbeddedDocument::FieldAudit() {
  if (closed()) return word::Fail(DocumentClosed());
  return Guarded([&] { return package_->FieldAudit(); });
}

word::Status EmbeddedDocument::Save() {
  if (closed()) return word::Fail(DocumentClosed());
  return Guarded([&] { return package_->Save(); });
}

word::Status EmbeddedDocument::Close() {
  if (closed()) return word::Fail(DocumentClosed());
  package_.reset();
  if (lock_) lock_->Release();
  lock_.reset();
  return {};
}

void EmbeddedDocument::HandedOver(const std::string& path) {
  name_ = FileNameOf(path);
  full_name_ = path;
  (void)Close();
}

}  // namespace engine
