/*
 * Turns the main window's button presses into work on one document connection and brings the
 * outcome back to its fields. Attach comes before any use: until then the window's hooks are
 * unset, and a loaded document fills the tables but no field. Opening by dialog and opening a
 * named file both end in Open, and the connection holds LoadAndShow as its hook for a document.
 * LoadAndShow and StoreProps record the field texts as clean, and ConfirmLeave compares the window
 * with that record. When LibreOffice turns out to have ended, StoreProps and ConfirmLeave both go
 * through DropEndedDocument.
 */
#include "app/Controller.h"

#include <QString>

#include "app/CommandLine.h"
#include "app/OfficeGone.h"
#include "app/ReadOnlyDocument.h"
#include "dialogs/DIALOGOpen/DIALOGOpen.h"
#include "dialogs/DIALOGOpen/Module2.h"
#include "maps/MappedDocument.h"
#include "maps/OpenNotice.h"
#include "orfo/SpellCheckRun.h"
#include "props/DocProps.h"
#include "props/FieldAudit.h"
#include "props/StoreProps.h"
#include "props/Text.h"
#include "shell/QtText.h"
#include "ui/Form1/Form1.h"
#include "ui/dlgOrfo/SpellCheckText.h"

namespace app {
namespace {

// Makes the main window active again after a modal window of ours (the file dialog, a
// message box, the spell check) has closed. A window manager does that itself; without one
// the keyboard focus would go nowhere, and the next keys typed into a field would neither
// select its text first nor show where they land.
void TakeBackFocus(ui::Form1& form) {
  if (form.isVisible()) form.activateWindow();
}

}  // namespace

// The connection is built from the member provider_, since the parameter has been moved from by
// then; provider_ must therefore stay declared ahead of connection_. The hooks capture this, which
// ties them to this one controller object.
Controller::Controller(shell::AppContext& context, std::shared_ptr<word::Provider> provider,
                       word::MessageSink show_message)
    : context_(context),
      provider_(std::move(provider)),
      show_message_(std::move(show_message)),
      connection_(
          *provider_,
          word::Connection::Hooks{
              [this](word::MessageKind kind, std::string_view caption, std::string_view text) {
                // Asking also resets the answer, so one «Нет» swallows one message and the next is
                // shown again.
                if (take_declined_ && take_declined_()) return;
                if (show_message_) show_message_(kind, caption, text);
              },
              [this](word::Document& document) { return LoadAndShow(document); },
              [this](const std::string& path) {
                // The looser test applies only to the exact path given to OpenChosen, and only
                // while that call runs; a file picked in the dialog gets the stricter one.
                return !named_file_.empty() && path == named_file_ ? DocumentFileExists(path)
                                                                   : word::OrdinaryFileExists(path);
              },
              word::PassedOverReason}) {}

word::Status Controller::LoadAndShow(word::Document& document) {
  // Has to precede LoadDocProps: the notice below needs the keys as they stood before the load.
  const maps::KeysBeforeLoad keys = maps::KeysHeld(document);
  (void)props::LoadDocProps(&document, context_.Props);
  // With no window attached the tables are filled and that is enough.
  if (form_ == nullptr) return {};
  // SetProperties: fields 1 to 11 as the loaded values read, trimmed.
  const props::FieldTexts fields = props::LoadedFields(context_.Props);
  for (int i = 1; i < props::kFieldCount; ++i) {
    form_->SetFieldText(i, shell::ToQString(fields[static_cast<std::size_t>(i)]));
  }
  // Read back from the window, not copied from the loaded texts, so that a text the window alters
  // on setting does not later pass for the user's edit.
  clean_fields_ = form_->Fields();
  fields_told_ = false;
  if (const std::optional<std::string> notice = maps::OpenNotice(document, keys, context_.Props)) {
    if (show_message_)
      show_message_(word::MessageKind::kInformation, word::kApplicationTitle, *notice);
  }
  return {};
}

void Controller::Attach(ui::Form1& form) {
  form_ = &form;
  // The hooks below keep a bare this, so the controller has to outlive the window's last use of
  // them. Unload is left for the caller to set.
  form.SetConnection(&connection_);
  ui::Form1::Hooks& hooks = form.GetHooks();
  hooks.OpenDocumentOrTemplate = [this](ui::Form1& window, ui::OpenKind kind) {
    OpenDocumentOrTemplate(window, kind);
  };
  hooks.StoreProps = [this](ui::Form1& window) { (void)StoreProps(window); };
  hooks.ConfirmLeave = [this](ui::Form1& window) { return ConfirmLeave(window); };
  hooks.SpellCheck = [this](ui::Form1& window, int index) { SpellCheck(window, index); };
  hooks.Disconnect = [this](ui::Form1& window) { Disconnect(window); };
  hooks.OpenDropped = [this](ui::Form1& window, const QString& path) {
    OpenChosen(window, ChoiceOfPath(shell::ToUtf8(path)), ui::OpenKind::kDocument);
  };
}

void Controller::OpenDocumentOrTemplate(ui::Form1& form, ui::OpenKind kind) {
  Open(form, kind,
       [&form](bool template_mode, const std::string& init_dir) -> std::optional<word::FileChoice> {
         dialogs::DIALOGOpen dialog;
         // Built from a QChar because a "\0" literal would give an empty string, and the list
         // would lose its closing NUL.
         const QString end_of_list(QChar(u'\0'));
         dialog.SetFilter(template_mode ? dialogs::FilterWordTemplates() + end_of_list
                                        : dialogs::FilterWordDocuments() +
                                              dialogs::FilterWordTemplates() + end_of_list);
         dialog.SetInitDir(shell::ToQString(init_dir));
         dialog.SetOwner(&form);
         if (!dialog.GetFileName()) return std::nullopt;
         return word::FileChoice{shell::ToUtf8(dialog.File()), shell::ToUtf8(dialog.FileTitle()),
                                 shell::ToUtf8(dialog.InitDir())};
       });
}

void Controller::OpenChosen(ui::Form1& form, const word::FileChoice& choice, ui::OpenKind kind) {
  named_file_ = choice.File;
  // The chooser ignores mode and folder, as the choice is already made. It holds choice by
  // reference, so it must not be kept beyond this Open.
  Open(form, kind, [&choice](bool, const std::string&) { return std::optional(choice); });
  named_file_.clear();
}

void Controller::OpenChosen(ui::Form1& form, const word::FileChoice& choice) {
  OpenChosen(form, choice, ui::OpenKind::kDocument);
}

void Controller::Open(ui::Form1& form, ui::OpenKind kind, const FileChooser& choose_file) {
  if (take_declined_) (void)take_declined_();  // an answer of an earlier Open counts no more
  // Compared after the Open: the same pointer, or none, counts as nothing newly opened, and the
  // read-only notice is skipped.
  const word::Document* before = connection_.WordDoc.get();
  // Set before the connection opens anything; it stays in force afterwards, when StoreProps reads
  // it to choose between saving and leaving unsaved.
  connection_.TemplateMode = kind == ui::OpenKind::kTemplate;
  connection_.OpenDocumentOrTemplate(
      context_.Paths, choose_file, [&form](const std::string& folder, const std::string& file) {
        form.SetPathAndFile(shell::ToQString(folder), shell::ToQString(file));
      });
  // A document that cannot be saved where it is says so now, not at the first «Сохранить».
  // A template's new document is saved elsewhere, at the hand-over.
  const bool attached = connection_.WordDoc && connection_.WordDoc.get() != before;
  if (attached && !connection_.TemplateMode && show_message_) {
    if (const std::optional<std::string> notice = ReadOnlyNotice(context_.Paths.CurrentFile)) {
      show_message_(word::MessageKind::kInformation, word::kApplicationTitle, *notice);
    }
  }
  TakeBackFocus(form);
}

bool Controller::StoreProps(ui::Form1& form) {
  const props::StoreReport report = props::StoreProps(
      connection_.WordDoc.get(), context_.Props, form.Fields(),
      connection_.TemplateMode ? props::SaveMode::kLeaveUnsaved : props::SaveMode::kSave);
  // The code is shown even when the save then fails, because the report carries it either way.
  if (report.had_document) form.SetFieldText(props::kCodeIndex, shell::ToQString(report.code));
  // Tested ahead of the general failure message, so that an ended LibreOffice brings one message,
  // not two. had_document guards the dereference.
  if (report.had_document && StoreFoundServerEnded(report, *connection_.WordDoc)) {
    DropEndedDocument(form);
    return false;
  }
  if (const std::optional<std::string> failure = props::StoreFailureMessage(report)) {
    if (show_message_) show_message_(word::MessageKind::kError, word::kApplicationTitle, *failure);
    TakeBackFocus(form);
    return false;
  }
  // Reached only when nothing failed, so edits that could not be stored still count as unsaved.
  // Taken after the code field was set, so the new code is part of the clean state.
  if (report.had_document) clean_fields_ = form.Fields();
  // A template's new document is written only when it is handed over.
  if (report.had_document && !connection_.TemplateMode) {
    form.AnnounceSaved();
    TellWhenNoFieldShowsTheKeys(form);
  }
  return true;
}

void Controller::TellWhenNoFieldShowsTheKeys(ui::Form1& form) {
  if (fields_told_ || !show_message_) return;
  // Set before the check, so a document whose keys are shown is not examined again at each save;
  // LoadAndShow clears it for the next one.
  fields_told_ = true;
  word::Document& document = *connection_.WordDoc;
  const std::optional<std::string> nowhere =
      props::KeysShownNowhere(document, context_.Props, maps::MappedKeys(document));
  if (!nowhere) return;
  show_message_(word::MessageKind::kInformation, word::kApplicationTitle, *nowhere);
  TakeBackFocus(form);
}

void Controller::DropEndedDocument(ui::Form1& form) {
  if (show_message_) {
    show_message_(word::MessageKind::kError, word::kApplicationTitle, kOfficeGoneMessage);
  }
  // Nothing can be saved into it any more: no question offers to, and the next Open starts
  // afresh.
  clean_fields_.reset();
  connection_.Disconnect();
  TakeBackFocus(form);
}

bool Controller::ConfirmLeave(ui::Form1& form) {
  // With no question sink, no document or no clean record there is nothing to ask about, and
  // leaving is allowed. The last case also covers a document dropped by DropEndedDocument.
  if (!ask_ || !connection_.WordDoc || !clean_fields_) return true;
  // Checked before the comparison, since offering to save into an ended program would be
  // pointless.
  if (ServerEnded(*connection_.WordDoc)) {
    DropEndedDocument(form);
    return true;
  }
  const props::FieldTexts fields = form.Fields();
  bool edited = false;
  // Starts at 1, so a difference in field 0 alone raises no question. Texts are compared, not
  // keystrokes: a field changed from "A" to "B" and back to "A" is unedited.
  for (int i = 1; i < props::kFieldCount; ++i) {
    const auto at = static_cast<std::size_t>(i);
    edited = edited || fields[at] != (*clean_fields_)[at];
  }
  if (!edited) return true;
  const std::string question =
      "Сохранить изменения в документе «" + context_.Paths.CurrentFileTitle + "»?";
  const shell::Answer answer = ask_(word::kApplicationTitle, question);
  TakeBackFocus(form);
  switch (answer) {
    case shell::Answer::kYes:
      // A failed store returns false and keeps the user here. If it failed because LibreOffice
      // ended, the clean record is gone and the next attempt to leave passes unasked.
      return StoreProps(form);
    case shell::Answer::kNo:
      return true;
    case shell::Answer::kCancel:
      break;
  }
  return false;
}

void Controller::SpellCheck(ui::Form1& form, int index) {
  // The spell check reaches the field only through these three callbacks, bound to the index of
  // the button's field.
  orfo::cmdOrfo_Click(
      orfo::FieldAccess{[&form, index] { return shell::ToUtf8(form.FieldText(index)); },
                        [&form, index](const std::string& text) {
                          form.SetFieldText(index, shell::ToQString(text));
                        },
                        [&form, index] { form.FocusField(index); }},
      [this, &form](const std::string& text) {
        std::string checked = orfo::SpellCheckText(*provider_, &form, text, show_message_);
        TakeBackFocus(form);  // before the field takes the focus, so that it selects its text
        return checked;
      });
}

void Controller::Disconnect(ui::Form1&) { connection_.Disconnect(); }

}  // namespace app
