#pragma once

// What the main window's buttons start, wired to the layers below it: the document
// connection through the Word interface (Open, Save, Close), the open-file dialog, and the
// spell check. The window stays thin: it asks, this does, and the window shows the outcome.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "props/StoreProps.h"
#include "shell/AppContext.h"
#include "shell/MessageBox.h"
#include "word/Automation.h"
#include "word/Connection.h"

namespace ui {
class Form1;
enum class OpenKind;
}  // namespace ui

namespace app {

// Asks the user a question with «Да», «Нет» and «Отмена».
using QuestionSink = std::function<shell::Answer(std::string_view caption, std::string_view text)>;

class Controller {
 public:
  // provider serves the document connection and each spell check's own instance.
  Controller(shell::AppContext& context, std::shared_ptr<word::Provider> provider,
             word::MessageSink show_message);

  // Installs the hooks of the window's buttons and unload (the given unload runs last).
  void Attach(ui::Form1& form);

  word::Connection& connection() { return connection_; }
  // Where the unsaved-edits question goes; without one, edits are left unasked.
  void SetQuestionSink(QuestionSink ask) { ask_ = std::move(ask); }
  // Tells, and forgets, whether the user has just answered «Нет» to a question asked while a
  // document opened (open it over a lock that may no longer hold): the refusal that follows
  // only repeats the question, and is not shown.
  void SetDeclinedQuestion(std::function<bool()> take_declined) {
    take_declined_ = std::move(take_declined);
  }

  // The button steps, as the hooks call them.
  void OpenDocumentOrTemplate(ui::Form1& form, ui::OpenKind kind);
  // The Open of the given kind with choice taken as confirmed in the dialog (a file on the
  // command line, a file dropped on the window). A file named so may be hidden: the user
  // named it himself.
  void OpenChosen(ui::Form1& form, const word::FileChoice& choice, ui::OpenKind kind);
  // The same for a document.
  void OpenChosen(ui::Form1& form, const word::FileChoice& choice);
  // Stores and saves; false when anything failed (the message was shown).
  bool StoreProps(ui::Form1& form);
  // When a field differs from what was last read or saved, asks «Сохранить изменения в
  // документе …?»: «Да» stores (and stays when that failed), «Нет» goes on, «Отмена» stays.
  // True to go on.
  bool ConfirmLeave(ui::Form1& form);
  void SpellCheck(ui::Form1& form, int index);
  void Disconnect(ui::Form1& form);

 private:
  // The program that served the document has ended: says so once and lets the document go.
  void DropEndedDocument(ui::Form1& form);
  // After a save, once for each document opened: when no field of the document shows any of
  // the keys, says so in the line `titlepage-cli set` prints (props::KeysShownNowhere).
  void TellWhenNoFieldShowsTheKeys(ui::Form1& form);
  // LoadDocProps into the tables, then SetProperties into the window.
  [[nodiscard]] word::Status LoadAndShow(word::Document& document);
  // Gives the file to open, given the mode and the starting folder; nullopt for a cancel.
  using FileChooser = std::function<std::optional<word::FileChoice>(bool template_mode,
                                                                    const std::string& init_dir)>;
  // The Open of the given kind with the file that choose_file gives.
  void Open(ui::Form1& form, ui::OpenKind kind, const FileChooser& choose_file);

  shell::AppContext& context_;
  std::shared_ptr<word::Provider> provider_;
  word::MessageSink show_message_;
  QuestionSink ask_;
  std::function<bool()> take_declined_;
  std::optional<props::FieldTexts> clean_fields_;  // as last read or saved
  bool fields_told_ = false;  // TellWhenNoFieldShowsTheKeys has run for this document
  word::Connection connection_;
  ui::Form1* form_ = nullptr;  // the window whose properties the connection shows
  std::string named_file_;     // the file of the running OpenChosen, "" outside it
};

}  // namespace app
