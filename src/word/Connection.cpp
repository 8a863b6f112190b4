/*
 * Attaches the program to one Word document at a time and lets go of it again. A chosen path goes
 * through the existence hook, then either becomes the template of a new document or is looked up
 * in the running instance and, failing that, opened in a new one. WordApp and WordDoc hold the
 * result, while NoDocument and DocWasOpen record whether there is anything to release and whose it
 * is. Disconnect reads those flags, so it has to run before the next ReadOpened overwrites them.
 * Failures reach the user through the message hook rather than a return value.
 */
#include "word/Connection.h"

#include <sys/stat.h>

#include "word/Errors.h"

namespace word {
namespace {

constexpr std::string_view kCreationFailed = "Возникла ошибка при создании документа: ";
constexpr std::string_view kReadingFailed = "Возникла ошибка при чтении документа: ";
constexpr std::string_view kNoWord = "Не удалось создать объект Word.";
constexpr std::string_view kHandOverFailed = "Не удалось передать новый документ: ";

std::string BaseName(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Adds a slash only when the last character is not one: "/home/a" becomes "/home/a/", "/home/a/"
// stays as it is, and an empty text becomes "/".
std::string AddSlash(std::string text) {
  if (text.empty() || text.back() != '/') text += '/';
  return text;
}

// stat follows symbolic links, so a link to a regular file passes; the dot test looks at the
// link's own name.
bool OrdinaryFileExists(const std::string& path) {
  struct stat info {};
  if (path.empty() || ::stat(path.c_str(), &info) != 0) return false;
  return S_ISREG(info.st_mode) && !BaseName(path).starts_with('.');
}

// Returns an empty text both for an acceptable file and for a path that stat cannot reach, so the
// caller shows nothing in either case.
std::string PassedOverReason(const std::string& path) {
  struct stat info {};
  if (path.empty() || ::stat(path.c_str(), &info) != 0) return {};
  const std::string name = BaseName(path);
  if (!S_ISREG(info.st_mode)) {
    return "«" + name + "» не открыт: это не файл документа, а папка или устройство.";
  }
  if (name.starts_with('.')) {
    return "Документ «" + name +
           "» не открыт: это скрытый файл (его имя начинается с точки). Чтобы открыть его, "
           "переименуйте файл, убрав точку в начале имени.";
  }
  return {};
}

std::string FailureText(std::string_view prefix, const Error& error) {
  return std::string(prefix) + std::to_string(error.number) + ".\r\n" + error.description;
}

// A failed creation leaves handle as it was, and the message appears only when handle is empty
// too.
void CreateWord(Provider& provider, ApplicationPtr& handle, const MessageSink& show_message) {
  if (ApplicationPtr created = provider.CreateInstance(InstancePurpose::kDocuments)) {
    handle = std::move(created);
  }
  if (!handle && show_message) show_message(MessageKind::kError, kApplicationTitle, kNoWord);
}

// application is replaced even when the document is not found in it, so the caller must test
// document as well. The full path is compared because a lookup by name also matches a file of the
// same name in another folder.
void AttachRunningWord(Provider& provider, std::string_view name, std::string_view full_path,
                       ApplicationPtr& application, DocumentPtr& document) {
  if (ApplicationPtr running = provider.RunningInstance()) application = std::move(running);
  if (!application) return;
  Result<DocumentPtr> open = application->Documents(name);
  if (open && *open && (*open)->FullName() == full_path) document = *std::move(open);
}

Connection::Connection(Provider& provider, Hooks hooks)
    : provider_(provider), hooks_(std::move(hooks)) {}

void Connection::ShowError(const std::string& text) const {
  if (hooks_.show_message) hooks_.show_message(MessageKind::kError, kApplicationTitle, text);
}

// NoDocument is still true whenever this runs, so a later Disconnect would return at once; the
// instance therefore has to be ended here.
void Connection::CreationFailed(const Error& error) {
  ShowError(FailureText(kCreationFailed, error));
  if (WordApp) (void)WordApp->Quit();  // only ever an instance started for this attach
  WordApp.reset();
  WordDoc.reset();
}

void Connection::ReadOpened(const std::string& DocPath, const std::string& DocTitle) {
  DocWasOpen = false;
  NoDocument = true;
  if (!hooks_.file_exists || !hooks_.file_exists(DocPath)) {
    // Passed over as the existence test says, but never without a word.
    const std::string why = hooks_.passed_over ? hooks_.passed_over(DocPath) : std::string();
    if (!why.empty() && hooks_.show_message) {
      hooks_.show_message(MessageKind::kError, kApplicationTitle, why);
    }
    return;
  }

  if (TemplateMode) {
    CreateWord(provider_, WordApp, hooks_.show_message);
    if (!WordApp) return;
    Result<DocumentPtr> added = WordApp->DocumentsAdd(DocPath);
    if (!added) return CreationFailed(added.error());
    WordDoc = *std::move(added);
  } else {
    AttachRunningWord(provider_, DocTitle, DocPath, WordApp, WordDoc);
    if (WordApp && WordDoc) {
      DocWasOpen = true;
    } else {
      WordApp.reset();  // a running instance without the file is left running and untouched
      // The handle must be empty by now: CreateWord keeps an old one on failure, and the file
      // would then be opened in the user's instance.
      CreateWord(provider_, WordApp, hooks_.show_message);
      if (!WordApp) return;
      Result<DocumentPtr> opened = WordApp->DocumentsOpen(DocPath);
      if (!opened) return CreationFailed(opened.error());
      WordDoc = *std::move(opened);
    }
  }
  if (!WordDoc) return CreationFailed(NoDocumentObtained());
  // Cleared before loading, so a document whose reading fails stays attached and Disconnect still
  // releases it.
  NoDocument = false;

  if (hooks_.load_and_show) {
    if (Status loaded = hooks_.load_and_show(*WordDoc); !loaded) {
      ShowError(FailureText(kReadingFailed, loaded.error()));
    }
  }
}

// A template's new document is made visible and left open, a document the user already had open is
// merely let go, and one opened here is closed and its instance ended. A second call finds both
// handles empty and does nothing.
void Connection::Disconnect() {
  if (NoDocument) return;
  if (TemplateMode) {
    // With an engine that keeps the new document in memory until it is handed over, a failed
    // hand-over would lose what the user typed without a word: say so.
    if (WordApp) {
      if (Status shown = WordApp->SetVisible(Visibility::kVisible); !shown) {
        ShowError(FailureText(kHandOverFailed, shown.error()));
      }
    }
  } else if (!DocWasOpen && WordDoc) {
    (void)WordDoc->Close();
  }
  WordDoc.reset();
  if (!WordApp) return;
  if (!TemplateMode && !DocWasOpen) (void)WordApp->Quit();
  WordApp.reset();
}

void Connection::OpenDocumentOrTemplate(
    Paths& paths,
    const std::function<std::optional<FileChoice>(bool template_mode, const std::string& init_dir)>&
        choose_file,
    const std::function<void(const std::string& folder, const std::string& file)>&
        show_path_and_file) {
  show_path_and_file("", "");
  if (paths.OpenDir.empty()) paths.OpenDir = AddSlash(paths.AppPath);
  const std::optional<FileChoice> choice = choose_file(TemplateMode, paths.OpenDir);
  if (!choice) return;
  // Comes after the choice, so cancelling keeps the current document attached.
  Disconnect();
  paths.CurrentFile = choice->File;
  paths.CurrentFileTitle = choice->FileTitle;
  paths.OpenDir = AddSlash(choice->InitDir);
  show_path_and_file(paths.OpenDir, paths.CurrentFileTitle);
  ReadOpened(paths.CurrentFile, paths.CurrentFileTitle);
}

}  // namespace word
