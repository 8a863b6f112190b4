/*
 * Runs one engine instance: it opens or makes documents, keeps shared handles to them in one list,
 * looks words up in a speller and writes new documents out for the user. The calls of the Word
 * interface first check quit_, and a lookup or an open also drops closed documents from the list.
 * An open goes from the resolved path through the lock to the package and then the document, while
 * a new document starts from a package maker and holds no lock. Becoming visible saves the
 * untitled documents and closes them; quitting closes everything without saving and is final.
 */
#include "engine/EmbeddedApplication.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <utility>

#include "engine/WordPackage.h"
#include "word/Errors.h"

namespace engine {
namespace {

constexpr std::string_view kUntitledStem = "Документ";
// Bounds the search for a free name: HandOver gives up a folder where 1000 candidates are taken
// and goes on to the next one.
constexpr int kMaxNameAttempts = 1000;

speller::IgnoreUppercase ToSpeller(word::IgnoreUppercase ignore_uppercase) {
  return ignore_uppercase == word::IgnoreUppercase::kYes ? speller::IgnoreUppercase::kYes
                                                         : speller::IgnoreUppercase::kNo;
}

std::string StemOf(std::string_view file_name) {
  // The last dot counts, so "a.b.docx" gives "a.b". A name whose only dot comes first, such as
  // ".docx", stays whole, because cutting it would leave an empty stem.
  const std::size_t dot = file_name.rfind('.');
  return std::string(dot == std::string_view::npos || dot == 0 ? file_name
                                                               : file_name.substr(0, dot));
}

// "Тема.docx", "Тема (2).docx", "Тема (3).docx"…
std::string CandidateName(const std::string& stem, int attempt) {
  return attempt == 1 ? stem + ".docx" : stem + " (" + std::to_string(attempt) + ").docx";
}

// HandOver moves on to another folder for this error and for no other, so widening the test widens
// where a document may land.
bool FolderRefused(const word::Error& error) {
  return error.number == word::Number(word::ErrorCode::kAccessDenied);
}

}  // namespace

EmbeddedApplication::EmbeddedApplication(EngineOptions options,
                                         std::shared_ptr<speller::Speller> speller)
    : options_(std::move(options)), speller_(std::move(speller)) {
  // Both defaults are filled in once here; the rest of the class dereferences file_system and
  // lock_owner without a check.
  if (!options_.file_system) options_.file_system = std::make_shared<PosixFileSystem>();
  if (!options_.lock_owner) options_.lock_owner = LockOwner::Current();
}

EmbeddedApplication::~EmbeddedApplication() = default;

word::Status EmbeddedApplication::CheckRunning() const {
  if (quit_) return word::Fail(word::InstanceQuit());
  return {};
}

void EmbeddedApplication::PruneClosed() {
  // This drops the application's handle only. A caller who still holds the closed document keeps a
  // live object that answers with errors.
  documents_.erase(std::remove_if(documents_.begin(), documents_.end(),
                                  [](const auto& document) { return document->closed(); }),
                   documents_.end());
}

// The copy_tidy setting keeps its default here; DocumentsOpen raises it on its own copy once it
// holds a lock.
PackageSettings EmbeddedApplication::Settings() const {
  PackageSettings settings;
  settings.limits = options_.limits;
  settings.deflate_level = options_.deflate_level;
  settings.remove_abandoned_temps = options_.remove_abandoned_temps;
  settings.folder_sync = options_.folder_sync;
  settings.notice = options_.notice;
  return settings;
}

std::time_t EmbeddedApplication::Now() const {
  return options_.clock ? options_.clock() : std::time(nullptr);
}

LockAcquirer EmbeddedApplication::LockAcquirerForDocuments() const {
  // By value: a document handle may outlive its application.
  return [fs = options_.file_system, owner = *options_.lock_owner, clock = options_.clock,
          open_over_lock = options_.open_over_lock, hint = options_.lock_override_hint,
          office_holds = options_.office_holds_document](const std::string& path,
                                                         std::string_view display_name) {
    // The clock is read when a lock is taken and not when the closure is made, so a SaveAs hours
    // after the open still records its own time.
    return LockFile::Acquire(*fs, path, owner, clock ? clock() : std::time(nullptr), display_name,
                             open_over_lock, hint, office_holds);
  };
}

// The comparison is exact, and the earliest entry in the list wins: with /a/x.docx and then
// /b/x.docx open, "x.docx" finds the first, and the second needs its full name.
word::Result<word::DocumentPtr> EmbeddedApplication::Documents(std::string_view name) {
  if (word::Status running = CheckRunning(); !running) return word::Fail(running.error());
  PruneClosed();
  for (const auto& document : documents_) {
    if (document->Name() == name || document->FullName() == name) return document;
  }
  return word::Fail(word::NoSuchDocument(name));
}

// Opening a file twice gives the handle already in use, unsaved changes included, without a second
// lock or read. This works through symlinks too, because resolved paths are compared.
word::Result<word::DocumentPtr> EmbeddedApplication::DocumentsOpen(std::string_view path) {
  if (word::Status running = CheckRunning(); !running) return word::Fail(running.error());
  PruneClosed();
  try {
    const std::string given(path);
    FileSystem& fs = *options_.file_system;
    SysResult<std::string> real = fs.RealPath(given);
    if (!real) return word::Fail(word::FromErrno(real.error(), given));
    *real = SpelledAsListed(*real);  // one document, however a case-blind disk is asked for it
    for (const auto& document : documents_) {
      if (document->real_path() == *real) return document;  // already open here
    }
    // The visible name comes from the path as given, while the lock and the package work on the
    // resolved file. A document opened through a link therefore bears the link's name.
    const std::string name = FileNameOf(given);
    // The lock has to come before WordPackage::Open, because that call may finish an interrupted
    // save and so touch the document. With LockUse::kNone the result is a success holding a null
    // lock, which the code below accepts.
    word::Result<std::unique_ptr<LockFile>> lock =
        options_.lock_use == LockUse::kNone
            ? word::Result<std::unique_ptr<LockFile>>(nullptr)
            : LockFile::Acquire(fs, *real, *options_.lock_owner, Now(), name,
                                options_.open_over_lock, options_.lock_override_hint,
                                options_.office_holds_document);
    if (!lock) return word::Fail(lock.error());
    PackageSettings settings = Settings();
    // Holding the document's lock, the open may tidy what saves of ours left beside it.
    if (*lock != nullptr && !(*lock)->path().empty()) settings.copy_tidy = CopyTidy::kRemoveStale;
    word::Result<std::unique_ptr<WordPackage>> package =
        WordPackage::Open(fs, settings, *real, name);
    if (!package) return word::Fail(package.error());  // the lock goes with it
    auto document = std::make_shared<EmbeddedDocument>(options_.file_system, std::move(*package),
                                                       std::move(*lock), name, AbsolutePath(given),
                                                       LockAcquirerForDocuments());
    documents_.push_back(document);
    return word::DocumentPtr(document);
  } catch (const std::bad_alloc&) {
    return word::Fail(word::OutOfMemory());
  }
}

word::Result<word::DocumentPtr> EmbeddedApplication::DocumentsAdd(std::string_view template_path) {
  // The path is copied to a string inside the lambda, so running out of memory there is caught by
  // AddUntitled.
  return AddUntitled([&](const std::string& name) {
    return WordPackage::FromTemplate(*options_.file_system, Settings(), std::string(template_path),
                                     name);
  });
}

word::Result<word::DocumentPtr> EmbeddedApplication::DocumentsAdd() {
  return AddUntitled([&](const std::string& name) {
    return WordPackage::Blank(*options_.file_system, Settings(), name);
  });
}

// The number is spent only when make succeeds. With untitled_count_ at 2 the name ends in 3; if
// the template fails to load, the next try gets 3 again. Closing a document does not give its
// number back.
word::Result<word::DocumentPtr> EmbeddedApplication::AddUntitled(
    const std::function<word::Result<std::unique_ptr<WordPackage>>(const std::string&)>& make) {
  if (word::Status running = CheckRunning(); !running) return word::Fail(running.error());
  try {
    const std::string name = std::string(kUntitledStem) + std::to_string(untitled_count_ + 1);
    word::Result<std::unique_ptr<WordPackage>> package = make(name);
    if (!package) return word::Fail(package.error());
    ++untitled_count_;
    // With no file there is nothing to lock and no path to show, so the bare name serves as the
    // full name too. The lock acquirer is passed along for a later SaveAs.
    auto document = std::make_shared<EmbeddedDocument>(
        options_.file_system, std::move(*package), nullptr, name, name, LockAcquirerForDocuments());
    documents_.push_back(document);
    return word::DocumentPtr(document);
  } catch (const std::bad_alloc&) {
    return word::Fail(word::OutOfMemory());
  }
}

// Writes an untitled document to the first folder that takes it and returns the path. The document
// must not be closed, since its package is dereferenced unchecked; SetVisible ensures this by
// passing only documents whose untitled() is true.
word::Result<std::string> EmbeddedApplication::HandOver(EmbeddedDocument& document) {
  FileSystem& fs = *options_.file_system;
  WordPackage& package = *document.package();
  const std::string& template_path = package.template_path();
  // The template's own folder is tried first, then the documents folder. A blank document has no
  // template path and goes straight to the latter, so the list is never empty.
  std::vector<std::string> folders;
  if (!template_path.empty()) folders.push_back(FolderOf(template_path));
  folders.push_back(options_.documents_folder.empty() ? DefaultDocumentsFolder()
                                                      : options_.documents_folder);
  // A blank document's name has no extension and is used whole. A template path loses its folder
  // and its extension: "/t/Тема.dotx" gives "Тема".
  const std::string stem =
      template_path.empty() ? document.Name() : StemOf(FileNameOf(template_path));
  mode_t permissions = 0644;
  if (!template_path.empty()) {
    // The new file takes the template's read and write bits but no execute bits: 0750 & 0666 gives
    // 0640. If the template can no longer be examined, 0644 stands.
    if (SysResult<FileInfo> info = fs.StatPath(template_path)) permissions = info->mode & 0666;
  }

  std::optional<word::Error> last;
  for (const std::string& folder : folders) {
    for (int attempt = 1; attempt <= kMaxNameAttempts; ++attempt) {
      // The root folder is written as an empty string, giving "/Тема.docx" instead of
      // "//Тема.docx".
      const std::string path = (folder == "/" ? "" : folder) + "/" + CandidateName(stem, attempt);
      SysResult<FileInfo> existing = fs.StatPath(path);
      if (existing) continue;  // never over an existing file
      if (existing.error() != ENOENT) {
        last = word::FromErrno(existing.error(), path);
        break;
      }
      // The look above is only a hint, as another process can create the file in between;
      // kNoReplace makes the write itself refuse. A success also gives the package its path, so
      // untitled() turns false.
      word::Status saved = package.SaveAs(path, RenameMode::kNoReplace, permissions);
      if (saved) return path;
      last = saved.error();
      // Someone took the name between the look and the write: try the next one.
      if (SysResult<FileInfo> raced = fs.StatPath(path); raced) continue;
      break;
    }
    // When last is still empty, all the names were taken in this folder, and the next folder gets
    // its turn as well.
    if (last && !FolderRefused(*last)) break;  // a full disk is not cured by another folder
  }
  // An empty last means that every candidate in every folder was taken, and the error then names
  // the last folder tried.
  return word::Fail(last ? *last : word::AccessDenied(folders.back()));
}

// One failed document does not stop the others: the loop goes on and the first error is returned
// at the end. The instance counts as visible even then, and the failed documents stay open and
// untitled, so calling this again retries them.
word::Status EmbeddedApplication::SetVisible(word::Visibility visibility) {
  if (word::Status running = CheckRunning(); !running) return running;
  if (visibility == word::Visibility::kHidden) {
    visible_ = false;
    return {};
  }
  visible_ = true;
  PruneClosed();
  std::optional<word::Error> first_failure;
  // The loop runs over a copy, because a hand_over handler may call back into this instance and
  // change documents_, which would invalidate the iterators. The copied handles also keep each
  // document alive meanwhile.
  for (const auto& document : std::vector<std::shared_ptr<EmbeddedDocument>>(documents_)) {
    if (!document->untitled()) continue;
    word::Result<std::string> written = [&]() -> word::Result<std::string> {
      try {
        return HandOver(*document);
      } catch (const std::bad_alloc&) {
        return word::Fail(word::OutOfMemory());
      }
    }();
    if (!written) {
      if (!first_failure) first_failure = written.error();
      continue;
    }
    // The document is closed before the handler hears of the path, so the program that opens the
    // file does not meet a document still open here.
    document->HandedOver(*written);
    if (options_.hand_over) options_.hand_over(*written);
  }
  PruneClosed();
  if (first_failure) return word::Fail(*first_failure);
  return {};
}

// Handles that callers keep stay valid but report a closed document. A second Quit fails like any
// other call.
word::Status EmbeddedApplication::Quit() {
  if (word::Status running = CheckRunning(); !running) return running;
  for (const auto& document : documents_) {
    if (!document->closed()) (void)document->Close();  // closed without saving, as Quit does
  }
  documents_.clear();
  quit_ = true;
  return {};
}

// The speller is made at the first spelling call and kept. While the factory gives null, each
// later call asks it again. The raw pointer is owned by speller_, so callers must not keep it
// beyond the instance.
speller::Speller* EmbeddedApplication::Speller() {
  if (!speller_ && options_.speller_factory) speller_ = options_.speller_factory();
  return speller_.get();
}

word::Result<bool> EmbeddedApplication::CheckSpelling(std::string_view word,
                                                      word::IgnoreUppercase ignore_uppercase) {
  if (word::Status running = CheckRunning(); !running) return word::Fail(running.error());
  speller::Speller* speller = Speller();
  // A missing speller is an error and not a false, so that it cannot be taken for a misspelt word.
  if (speller == nullptr) return word::Fail(word::SpellingUnavailable());
  return speller->Check(word, ToSpeller(ignore_uppercase));
}

word::Result<std::vector<std::string>> EmbeddedApplication::GetSpellingSuggestions(
    std::string_view word, word::IgnoreUppercase ignore_uppercase) {
  if (word::Status running = CheckRunning(); !running) return word::Fail(running.error());
  speller::Speller* speller = Speller();
  if (speller == nullptr) return word::Fail(word::SpellingUnavailable());
  try {
    return speller->Suggest(word, ToSpeller(ignore_uppercase));
  } catch (const std::bad_alloc&) {
    return word::Fail(word::OutOfMemory());
  }
}

}  // namespace engine
