/*
 * Presents a package as a document of the Word interface: a call checks that the package is still
 * there and forwards to it, mostly inside a guard that turns exceptions into error results. A null
 * package_ is what closed means, and a closed document does not open again. The lock follows the
 * file the document lives in, so a save under another file swaps it after the write and closing
 * releases it. The names are copies of their own and can still be read after closing.
 */
#include "engine/EmbeddedDocument.h"

#include <cerrno>
#include <exception>
#include <new>
#include <utility>

#include "engine/WordPackage.h"
#include "word/Errors.h"

namespace engine {
namespace {

// Runs call, turning what a library may throw into an error: nothing crosses the interface.
template <class Call>
auto Guarded(Call call) -> decltype(call()) {
  // The order of the handlers matters: std::bad_alloc derives from std::exception, so the general
  // handler placed first would report a memory shortage as an input or output error.
  try {
    return call();
  } catch (const std::bad_alloc&) {
    return word::Fail(word::OutOfMemory());
  } catch (const std::exception& exception) {
    return word::Fail(word::IoError(exception.what(), 0));
  }
}

// A file made by SaveAs: readable by everyone, writable by its owner, as the umask allows.
constexpr mode_t kNewFilePermissions = 0666;

}  // namespace

// A null package would make the document count as closed from the start.
EmbeddedDocument::EmbeddedDocument(std::shared_ptr<FileSystem> file_system,
                                   std::unique_ptr<WordPackage> package,
                                   std::unique_ptr<LockFile> lock, std::string name,
                                   std::string full_name, LockAcquirer acquire_lock)
    : file_system_(std::move(file_system)),
      package_(std::move(package)),
      lock_(std::move(lock)),
      name_(std::move(name)),
      full_name_(std::move(full_name)),
      acquire_lock_(std::move(acquire_lock)) {}

EmbeddedDocument::~EmbeddedDocument() = default;

std::string EmbeddedDocument::Name() const { return name_; }
std::string EmbeddedDocument::FullName() const { return full_name_; }

// A closed document gives false even if it never had a file, which keeps SetVisible from handing
// it over.
bool EmbeddedDocument::untitled() const { return package_ && package_->real_path().empty(); }

std::string EmbeddedDocument::real_path() const {
  return package_ ? package_->real_path() : std::string();
}

word::Result<word::PropertyValue> EmbeddedDocument::GetCustomProperty(std::string_view key) {
  // This check cannot be left to Guarded: using a null package_ throws nothing that could be
  // caught. The same holds for the calls below.
  if (closed()) return word::Fail(word::DocumentClosed());
  return Guarded([&] { return package_->GetProperty(key); });
}

word::Status EmbeddedDocument::SetCustomProperty(std::string_view key,
                                                 const word::PropertyValue& value) {
  if (closed()) return word::Fail(word::DocumentClosed());
  return Guarded([&] { return package_->SetProperty(key, value); });
}

word::Status EmbeddedDocument::AddCustomProperty(std::string_view key, word::LinkToContent link,
                                                 int type_code, const word::PropertyValue& value) {
  if (closed()) return word::Fail(word::DocumentClosed());
  return Guarded([&] { return package_->AddProperty(key, link, type_code, value); });
}

word::Result<int> EmbeddedDocument::FieldCount() {
  if (closed()) return word::Fail(word::DocumentClosed());
  return Guarded([&] { return package_->FieldCount(); });
}

word::Status EmbeddedDocument::UpdateField(int index) {
  if (closed()) return word::Fail(word::DocumentClosed());
  return Guarded([&] { return package_->UpdateField(index); });
}

word::Result<bool> EmbeddedDocument::Saved() {
  if (closed()) return word::Fail(word::DocumentClosed());
  // This speaks of changes waiting to be written and not of whether the document has a file.
  return !package_->HasChanges();
}

word::Result<std::string> EmbeddedDocument::FieldCode(int index) {
  if (closed()) return word::Fail(word::DocumentClosed());
  return Guarded([&] { return package_->FieldInstruction(index); });
}

word::Result<std::vector<word::FieldReport>> EmbeddedDocument::FieldAudit() {
  if (closed()) return word::Fail(word::DocumentClosed());
  return Guarded([&] { return package_->FieldAudit(); });
}

word::Status EmbeddedDocument::Save() {
  if (closed()) return word::Fail(word::DocumentClosed());
  return Guarded([&] { return package_->Save(); });
}

word::Status EmbeddedDocument::SaveAs(std::string_view path, word::Replace replace) {
  if (closed()) return word::Fail(word::DocumentClosed());
  return Guarded([&] { return SaveAsGuarded(path, replace); });
}

// The order is checks, new lock, write, then the switch to the new lock and names. A failure at
// any step before the switch leaves the document with its old names and its old lock.
word::Status EmbeddedDocument::SaveAsGuarded(std::string_view path, word::Replace replace) {
  const std::string target(path);
  const std::string file_name = FileNameOf(target);
  if (file_name.empty()) return word::Fail(word::FileNotFound(target));
  SysResult<FileInfo> existing = file_system_->StatPath(target);
  // A folder of that name is never replaced, whatever the caller chose.
  if (existing && (replace == word::Replace::kNo || existing->IsFolder())) {
    return word::Fail(word::FileExists(target));
  }
  // ENOENT is the good answer for a new file. Any other error means it is unknown what stands at
  // the path, so nothing is written.
  if (!existing && existing.error() != ENOENT) {
    return word::Fail(word::FromErrno(existing.error(), target));
  }
  // The document's own file is locked already; any other is locked before it is written.
  const bool own_file = existing && package_->ReadsFile(*existing);
  std::unique_ptr<LockFile> lock;
  // The own_file test goes by device and inode, so a hard link or another spelling of the path
  // still counts as the document's file and asks for no second lock.
  if (!own_file && acquire_lock_) {
    word::Result<std::unique_ptr<LockFile>> acquired = acquire_lock_(target, file_name);
    if (!acquired) return word::Fail(acquired.error());
    lock = std::move(*acquired);
  }
  // With Replace::kNo the write refuses too, which covers a file that appears after the look
  // above.
  const RenameMode mode =
      replace == word::Replace::kYes ? RenameMode::kReplace : RenameMode::kNoReplace;
  if (word::Status saved = package_->SaveAs(target, mode, kNewFilePermissions); !saved) {
    return saved;  // the new lock goes with it
  }
  if (!own_file) {
    // Until this point lock_ still guards the old file, so a failed write loses no protection.
    // Without an acquirer the new lock is null, and the document goes on holding none.
    if (lock_) lock_->Release();
    lock_ = std::move(lock);
  }
  name_ = file_name;
  full_name_ = AbsolutePath(target);
  return {};
}

// Unsaved changes are dropped with the package. It goes before the lock, so the file is no longer
// in use here by the time other programs see it as free.
word::Status EmbeddedDocument::Close() {
  if (closed()) return word::Fail(word::DocumentClosed());
  package_.reset();
  if (lock_) lock_->Release();
  lock_.reset();
  return {};
}

// The names are set first so that handles the caller keeps show where the document went. The only
// error Close gives is that the document was closed already, so its result can be ignored.
void EmbeddedDocument::HandedOver(const std::string& path) {
  name_ = FileNameOf(path);
  full_name_ = path;
  (void)Close();
}

}  // namespace engine
