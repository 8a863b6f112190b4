#pragma once

// The document connection: which Word-like instance serves, whether the chosen file is opened,
// taken over from the user's running instance, or used as the template of a new document, and
// how that connection is released again. No window code: the window gives the hooks.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "word/Automation.h"

namespace word {

// The caption of every message box that names no caption of its own.
inline constexpr std::string_view kApplicationTitle = "2017 TaLiK FERNO";

enum class MessageKind { kError, kInformation };
// Shows one message box with an OK button.
using MessageSink =
    std::function<void(MessageKind kind, std::string_view caption, std::string_view text)>;

// The folder of a path with exactly one trailing "/" (the text itself when it ends in one;
// "/" for the empty text).
std::string AddSlash(std::string text);

// True for an existing ordinary file that is not hidden (its name does not start with ".").
// Folders, devices, sockets and hidden files count as missing; a symlink counts as its target.
bool OrdinaryFileExists(const std::string& path);
// Why an existing path that OrdinaryFileExists refuses is passed over (a hidden file, a
// folder or device), as a sentence for the user; "" for an ordinary file or none at all.
std::string PassedOverReason(const std::string& path);

// The program-wide paths the connection reads and sets.
struct Paths {
  std::string AppPath;           // the program's folder, ending in "/"
  std::string OpenDir;           // the folder last used for opening a document
  std::string CurrentFile;       // full path of the file last confirmed
  std::string CurrentFileTitle;  // its file name without folder
};

// What the open-file dialog gave back for a confirmed choice.
struct FileChoice {
  std::string File;       // full path
  std::string FileTitle;  // file name without folder
  std::string InitDir;    // the chosen file's folder
};

class Connection {
 public:
  struct Hooks {
    MessageSink show_message;
    // Loads the document's properties and shows them (LoadDocProps, then SetProperties); a
    // failure is reported as a reading error and the connection stays attached.
    std::function<Status(Document& document)> load_and_show;
    // The existence test; OrdinaryFileExists unless a test replaces it.
    std::function<bool(const std::string& path)> file_exists = OrdinaryFileExists;
    // Why a chosen file that does not count as existing is passed over ("" says nothing).
    std::function<std::string(const std::string& path)> passed_over = PassedOverReason;
  };

  Connection(Provider& provider, Hooks hooks);
  ~Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Attaches the file: in template mode a new document made from it, else the user's running
  // instance's document of that file or the file opened in a new instance. Failures are shown
  // as messages; a missing file returns silently.
  void ReadOpened(const std::string& DocPath, const std::string& DocTitle);
  // Releases the connection by its kind: closes and quits what this program opened, leaves
  // the user's own instance alone, hands a document made from a template over to the user.
  void Disconnect();
  // The whole Open: asks for a file through choose_file (given the mode and the starting
  // folder); on a confirmed choice releases the old connection, updates the paths, shows them
  // through show_path_and_file and attaches the file. show_path_and_file("", "") runs first.
  void OpenDocumentOrTemplate(
      Paths& paths,
      const std::function<std::optional<FileChoice>(bool template_mode,
                                                    const std::string& init_dir)>& choose_file,
      const std::function<void(const std::string& folder, const std::string& file)>&
          show_path_and_file);

  ApplicationPtr WordApp;
  DocumentPtr WordDoc;
  // No document is attached: so it starts.
  bool NoDocument = true;
  // Attach by creating a new document from the chosen template.
  bool TemplateMode = false;
  // The attached document was already open in the user's running instance.
  bool DocWasOpen = false;

 private:
  void ShowError(const std::string& text) const;
  void CreationFailed(const Error& error);

  Provider& provider_;
  Hooks hooks_;
};

// Sets handle to a new instance; shows "Не удалось создать объект Word." when none starts.
void CreateWord(Provider& provider, ApplicationPtr& handle, const MessageSink& show_message);

// Sets application to the user's running instance, if any, and document to its open document
// named name, if any, and only when that document is the file at full_path: a same-named
// document from another folder is not the chosen file. What is not found stays as it was.
void AttachRunningWord(Provider& provider, std::string_view name, std::string_view full_path,
                       ApplicationPtr& application, DocumentPtr& document);

// "number." CR LF "description" after the prefix, as the connection's messages show failures.
std::string FailureText(std::string_view prefix, const Error& error);

}  // namespace word
