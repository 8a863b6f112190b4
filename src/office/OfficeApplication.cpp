/*
 * Serves one application object's documents through LibreOffice. Ensure obtains the instance that
 * serving_ calls for: the user's own, or a private one borrowed from the pool or started directly.
 * Load opens a file or template in it and wraps the result in an OfficeDocument; Documents
 * searches those wrapped so far and, when serving the user's LibreOffice, the ones open there.
 * Loading, searching and showing run inside session().Call under options_.call_limit. documents_
 * keeps the wrapped documents until Quit or the loss of a private instance, and once quit_ is set
 * Ensure refuses.
 */
#include "office/OfficeApplication.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <com/sun/star/awt/XTopWindow.hpp>
#include <com/sun/star/awt/XWindow.hpp>
#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/document/MacroExecMode.hpp>
#include <com/sun/star/document/UpdateDocMode.hpp>
#include <com/sun/star/frame/XController.hpp>
#include <com/sun/star/frame/XFrame.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/io/IOException.hpp>
#include <com/sun/star/lang/IllegalArgumentException.hpp>
#include <com/sun/star/text/XTextDocument.hpp>
#include <com/sun/star/uno/Sequence.hxx>
#include <com/sun/star/util/XCloseable.hpp>

#include "io/FileSystem.h"
#include "io/InPlaceSave.h"
#include "word/Errors.h"

namespace office {
namespace {

using css::uno::Any;
using css::uno::Reference;
using css::uno::Sequence;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;

css::beans::PropertyValue Argument(const char* name, const Any& value) {
  css::beans::PropertyValue argument;
  argument.Name = rtl::OUString::createFromAscii(name);
  argument.Value = value;
  return argument;
}

// The load arguments a model keeps name the filter that read it. The result is empty when the
// component is no model or names no filter, and IsWordFilter then rejects it.
std::string FilterOf(const Reference<css::lang::XComponent>& component) {
  const Reference<css::frame::XModel> model(component, UNO_QUERY);
  if (!model.is()) return {};
  const Sequence<css::beans::PropertyValue> arguments = model->getArgs();
  for (const css::beans::PropertyValue& argument : arguments) {
    rtl::OUString filter;
    if (argument.Name == "FilterName" && (argument.Value >>= filter)) return ToUtf8(filter);
  }
  return {};
}

bool IsFullPath(std::string_view name) { return !name.empty() && name.front() == '/'; }

// Two absolute paths of one file: equal once links and dot folders are resolved.
bool SamePath(const std::string& path, std::string_view other) {
  // A document without a path, such as an untitled one, matches nothing. For the others
  // /a/./x.docx and /a/x.docx are equal, and the end of a path need not exist. If the first path
  // cannot be resolved the spellings are compared as they stand; if the second cannot, they count
  // as different.
  if (path.empty()) return false;
  std::error_code failed;
  const std::filesystem::path a = std::filesystem::weakly_canonical(path, failed);
  if (failed) return path == other;
  const std::filesystem::path b = std::filesystem::weakly_canonical(std::string(other), failed);
  return !failed && a == b;
}

// rfind with position 0 tests for a prefix, so "writer8_template" passes as "writer8" does, while
// "Word" may stand anywhere in the name. A plain text filter matches none of the three.
bool IsWordFilter(const std::string& filter) {
  return filter.find("Word") != std::string::npos || filter.rfind("Office Open XML Text", 0) == 0 ||
         filter.rfind("writer8", 0) == 0;
}

// LibreOffice's refusal to load path, with a reason even when LibreOffice gave none.
word::Error CannotLoad(const std::string& path, const std::string& message) {
  std::string reason = message;
  if (reason.empty()) {
    // Opening the file tells a file that cannot be read, where errno has the reason, from one
    // whose content LibreOffice refused. O_NONBLOCK keeps the open from waiting when the path is a
    // named pipe without a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
      reason = std::strerror(errno);
    } else {
      ::close(fd);
      reason = "формат файла не распознан или файл повреждён";
    }
  }
  return word::OfficeCannotLoad(engine::FileNameOf(path), reason);
}

}  // namespace

word::Result<std::optional<engine::FileInfo>> OfficeApplication::PrepareToRead(
    const std::string& path) {
  std::shared_ptr<engine::FileSystem> file_system = options_.file_system;
  if (!file_system) file_system = std::make_shared<engine::PosixFileSystem>();
  // An in-place save that was cut is finished first, as the engine does at every open: what
  // LibreOffice reads is then one whole version.
  engine::SysResult<std::string> real = file_system->RealPath(path);
  // A path that does not resolve is no error at this point: Load goes on without a version, and
  // the refusal of LibreOffice itself is what the caller sees.
  if (!real) return std::optional<engine::FileInfo>();
  // Finishing a cut save changes the file, so it is done only when the options allow writing.
  if (options_.access == OfficeOptions::Access::kReadWrite) {
    if (word::Status recovered = engine::RecoverCutSave(
            *file_system, engine::SpelledAsListed(*real), engine::FileNameOf(path));
        !recovered) {
      return word::Fail(recovered.error());
    }
  }
  // The version read: a save must not replace another program's newer one. Taken before the
  // load, so that a change during it counts as a change.
  engine::SysResult<engine::FileInfo> info = file_system->StatPath(*real);
  if (!info) return std::optional<engine::FileInfo>();
  return std::optional<engine::FileInfo>(*info);
}

OfficeApplication::OfficeApplication(OfficeOptions options, Serving serving,
                                     std::shared_ptr<InstancePool> pool)
    : options_(std::move(options)), serving_(serving), pool_(std::move(pool)) {}

OfficeApplication::~OfficeApplication() {
  // An owner that never called Quit would otherwise keep the pool's place taken. The status is
  // dropped because a destructor has no one to give it to.
  if (!quit_ && instance_) (void)Quit();
}

word::Result<Instance*> OfficeApplication::Ensure(std::string_view file) {
  if (quit_) return word::Fail(word::InstanceQuit());
  // A lost connection to the user's LibreOffice is reported and not replaced, since the documents
  // open there cannot be brought back by a new one. Only a private instance goes on to be renewed.
  if (instance_ && !instance_->usable()) {
    if (instance_->kind() != InstanceKind::kPrivate) return word::Fail(word::OfficeGone());
    // A private instance that died or hung is ended for good; the next document gets a
    // fresh one.
    for (const auto& document : documents_) document->Forget();
    documents_.clear();
    // GiveBack finds the instance unusable, ends it and lowers the pool's count. Without that a
    // pool of size 1 would still count one running, and the Borrow further down would wait for
    // ever.
    if (pool_) {
      pool_->GiveBack(std::move(instance_));  // ended there, its place freed
    } else {
      instance_->End();
    }
    instance_.reset();
  }
  if (!instance_ && serving_ == Serving::kHandOver) {
    auto connected = Instance::UsersForHandOver(options_, engine::FileNameOf(file));
    if (!connected) return word::Fail(connected.error());
    instance_ = *std::move(connected);
  }
  if (!instance_ && serving_ == Serving::kUsers) {
    auto connected = Instance::ConnectUsers(options_);
    if (!connected) return word::Fail(connected.error());
    instance_ = *std::move(connected);
  }
  if (!instance_) {
    auto started = pool_ ? pool_->Borrow(options_, engine::FileNameOf(file))
                         : Instance::StartPrivate(options_, engine::FileNameOf(file));
    if (!started) return word::Fail(started.error());
    instance_ = *std::move(started);
  }
  return instance_.get();
}

word::Result<word::DocumentPtr> OfficeApplication::Load(const std::string& path, bool as_template) {
  auto instance = Ensure(path);
  if (!instance) return word::Fail(instance.error());
  const std::string file = engine::FileNameOf(path);
  const rtl::OUString url = FileUrl(path);
  std::optional<engine::FileInfo> version;
  // A template is only copied into a new document, so it needs no recovery, no version to guard a
  // later save and no note of a lock file.
  if (!as_template) {
    word::Result<std::optional<engine::FileInfo>> prepared = PrepareToRead(path);
    if (!prepared) return word::Fail(prepared.error());
    version = *prepared;
    // Noted before the load: a LibreOffice that hangs in it and is killed leaves no lock.
    (*instance)->NoteDocument(path);
    if (version) {
      engine::PosixFileSystem real;
      if (engine::SysResult<std::string> target = real.RealPath(path); target && *target != path) {
        (*instance)->NoteDocument(*target);  // LibreOffice locks the file a link leads to
      }
    }
  }
  Reference<css::lang::XComponent> component;
  const word::Status loaded =
      (*instance)->session().Call<void>(options_.call_limit, [&]() -> word::Status {
        // Macros never run and links are never updated: the document is only data to us.
        const css::beans::PropertyValue list[] = {
            Argument("Hidden", Any(true)), Argument("AsTemplate", Any(as_template)),
            Argument("ReadOnly",
                     Any(!as_template && options_.access == OfficeOptions::Access::kReadOnly)),
            Argument("MacroExecutionMode", Any(css::document::MacroExecMode::NEVER_EXECUTE)),
            Argument("UpdateDocMode", Any(css::document::UpdateDocMode::NO_UPDATE))};
        // The count must match the list: an argument added above without raising it would be
        // silently left out.
        const Sequence<css::beans::PropertyValue> arguments(list, 5);
        try {
          // The "_blank" target asks for a new frame, so no document already open is replaced.
          component = (*instance)->session().desktop()->loadComponentFromURL(
              url, rtl::OUString("_blank"), 0, arguments);
        } catch (const css::io::IOException& exception) {
          return word::Fail(CannotLoad(path, ToUtf8(exception.Message)));
        } catch (const css::lang::IllegalArgumentException& exception) {
          return word::Fail(CannotLoad(path, ToUtf8(exception.Message)));
        }
        // LibreOffice may refuse by returning nothing instead of throwing. The empty message makes
        // CannotLoad work out a reason from the file itself.
        if (!component.is()) return word::Fail(CannotLoad(path, ""));
        // LibreOffice reads nearly anything as text; only a Word document read by a Word
        // filter is one.
        if (!Reference<css::text::XTextDocument>(component, UNO_QUERY).is() ||
            (!as_template && !IsWordFilter(FilterOf(component)))) {
          // The rejected document is closed here because no OfficeDocument will own it.
          // close(true) passes ownership to whoever vetoes the closing, who must then close it
          // later. A template is rejected only when it is no text document; its filter is not
          // tested.
          const Reference<css::util::XCloseable> closeable(component, UNO_QUERY);
          if (closeable.is()) closeable->close(true);
          return word::Fail(word::NotWordDocument(file));
        }
        return {};
      });
  if (!loaded) return word::Fail(loaded.error());
  std::shared_ptr<OfficeDocument> document;
  // An untitled document has neither path nor filter, only a running name: the first is
  // "Документ1", the next "Документ2". The counter moves after a successful load, so a failed one
  // uses up no number.
  if (as_template) {
    document = std::make_shared<OfficeDocument>(instance_, component, std::string(), std::string(),
                                                Ownership::kUntitled,
                                                "Документ" + std::to_string(++untitled_count_));
  } else {
    // Ownership::kOurs is what makes Quit close this document.
    document = std::make_shared<OfficeDocument>(instance_, component, path, FilterOf(component),
                                                Ownership::kOurs, std::string());
    if (version) document->NoteVersion(*version);
  }
  documents_.push_back(document);
  return word::DocumentPtr(document);
}

word::Result<word::DocumentPtr> OfficeApplication::Documents(std::string_view name) {
  if (quit_) return word::Fail(word::InstanceQuit());
  const bool by_path = IsFullPath(name);
  for (const auto& document : documents_) {
    // Closed documents stay in documents_ until Quit, so they are passed over here; one opened
    // again under the same name is then found by its newer entry.
    if (document->closed()) continue;
    if (by_path ? SamePath(document->FullName(), name) : document->Name() == name) {
      return word::DocumentPtr(document);
    }
  }
  // Only the user's LibreOffice can hold documents this object did not open itself, so the other
  // ways of serving stop at the list.
  if (serving_ == Serving::kUsers) return FindOpen(name);
  return word::Fail(word::NoSuchDocument(name));
}

word::Result<word::DocumentPtr> OfficeApplication::FindOpen(std::string_view name) {
  const bool by_path = IsFullPath(name);
  auto instance = Ensure(by_path ? engine::FileNameOf(name) : name);
  if (!instance) return word::Fail(instance.error());
  Reference<css::lang::XComponent> found;
  std::string found_path;
  const word::Status searched =
      (*instance)->session().Call<void>(options_.call_limit, [&]() -> word::Status {
        const Reference<css::container::XEnumeration> components =
            (*instance)->session().desktop()->getComponents()->createEnumeration();
        // The first match ends the search, so of two open documents with the same bare name the
        // one enumerated first is taken; a full path tells them apart.
        while (components->hasMoreElements() && !found.is()) {
          const Reference<css::frame::XModel> model(components->nextElement(), UNO_QUERY);
          // The desktop also lists components that are no documents, and these have no model.
          if (!model.is()) continue;
          const std::string path = PathOfUrl(model->getURL());
          // By full path, a document of the same name from another folder is another one.
          const bool matches = by_path ? SamePath(path, name) : engine::FileNameOf(path) == name;
          // A document never saved has an empty URL and so no path to be found by. The text
          // document test comes last and keeps out a spreadsheet, say, that matches the name.
          if (!path.empty() && matches &&
              Reference<css::text::XTextDocument>(model, UNO_QUERY).is()) {
            found.set(model, UNO_QUERY);
            found_path = path;
          }
        }
        return {};
      });
  if (!searched) return word::Fail(searched.error());
  if (!found.is()) return word::Fail(word::NoSuchDocument(name));
  // Marked as taken over, so Quit leaves it open: it belongs to the user.
  auto document = std::make_shared<OfficeDocument>(instance_, found, found_path, FilterOf(found),
                                                   Ownership::kTakenOver, std::string());
  // Changes the user made before we took the document over are noted now, while they can still be
  // told from our own. If Saved() fails, nothing is noted and the document is returned all the
  // same.
  if (const word::Result<bool> saved = document->Saved(); saved && !*saved) {
    document->NoteUnsavedEdits();
  }
  documents_.push_back(document);
  return word::DocumentPtr(document);
}

word::Result<word::DocumentPtr> OfficeApplication::DocumentsOpen(std::string_view path) {
  // LibreOffice is another process with a working directory of its own, so a relative path has to
  // be made absolute on our side.
  return Load(engine::AbsolutePath(path), false);
}

word::Result<word::DocumentPtr> OfficeApplication::DocumentsAdd(std::string_view template_path) {
  return Load(engine::AbsolutePath(template_path), true);
}

word::Result<word::DocumentPtr> OfficeApplication::DocumentsAdd() {
  // Refused without starting LibreOffice; new documents come from the overload that takes a
  // template.
  return word::Fail(word::OfficeFailed("новый пустой документ LibreOffice не создаётся"));
}

word::Status OfficeApplication::SetVisible(word::Visibility visibility) {
  if (quit_) return word::Fail(word::InstanceQuit());
  // Hiding succeeds without doing anything, also for a private instance, because documents are
  // loaded with Hidden set. It does not hide a window shown earlier.
  if (visibility == word::Visibility::kHidden) return {};
  if (serving_ == Serving::kPrivate) {
    return word::Fail(word::OfficeFailed("скрытый экземпляр LibreOffice нельзя показать"));
  }
  // No instance yet means no document to show, which is not an error.
  if (!instance_) return {};
  // Handing over: every new document's window is shown; from now on they are the user's.
  for (const auto& document : documents_) {
    // Documents opened from a path or taken over are left as they are; only those made from a
    // template are shown.
    if (document->closed() || document->ownership() != Ownership::kUntitled) continue;
    const Reference<css::lang::XComponent> model = document->model();
    const word::Status shown =
        instance_->session().Call<void>(options_.call_limit, [&]() -> word::Status {
          const Reference<css::frame::XModel> as_model(model, UNO_QUERY_THROW);
          const Reference<css::awt::XWindow> window =
              as_model->getCurrentController()->getFrame()->getContainerWindow();
          window->setVisible(true);
          // Not every window can be raised, so the query may come back empty; the document is then
          // visible all the same.
          const Reference<css::awt::XTopWindow> top(window, UNO_QUERY);
          if (top.is()) top->toFront();
          return {};
        });
    // The first failure ends the loop: documents before it are already handed over, this one and
    // those after it are not. HandOver must follow the successful call, or an invisible document
    // would be treated as the user's.
    if (!shown) return shown;
    document->HandOver();
  }
  return {};
}

word::Status OfficeApplication::Quit() {
  if (quit_) return word::Fail(word::InstanceQuit());
  // Set before the work below, so that a failing Close cannot lead to a second Quit and the
  // destructor does nothing more.
  quit_ = true;
  for (const auto& document : documents_) {
    // Closing comes before the instance is given up, because the pool clears leftover lock files
    // of closed documents and may lend the instance out at once. A failed Close does not stop the
    // rest.
    if (!document->closed() && document->ownership() == Ownership::kOurs) {
      (void)document->Close();
    }
    document->Forget();
  }
  documents_.clear();
  // The kind is tested because only private instances may enter the pool; End on the user's
  // LibreOffice merely drops our connection.
  if (instance_ && pool_ && instance_->kind() == InstanceKind::kPrivate) {
    pool_->GiveBack(std::move(instance_));  // kept warm for the next document of the run
  } else if (instance_) {
    instance_->End();
  }
  instance_.reset();
  return {};
}

// Spelling is not answered through this backend: both methods ignore their arguments and fail
// alike, without starting an instance or looking at quit_.
word::Result<bool> OfficeApplication::CheckSpelling(std::string_view /*word*/,
                                                    word::IgnoreUppercase /*ignore_uppercase*/) {
  return word::Fail(word::SpellingUnavailable());
}

word::Result<std::vector<std::string>> OfficeApplication::GetSpellingSuggestions(
    std::string_view /*word*/, word::IgnoreUppercase /*ignore_uppercase*/) {
  return word::Fail(word::SpellingUnavailable());
}

}  // namespace office
