/*
 * Runs the dialog from creation to release and hands the outcome back as a string, in which ""
 * means that the field keeps its text.
 */
#include "orfo/SpellCheckRun.h"

#include "text/Ascii.h"

namespace orfo {

std::string RunSpellCheck(std::string_view text, const word::MessageSink& show_message,
                          const DialogFactory& create_dialog) {
  const std::string trimmed = text::Trim(text);
  if (trimmed.empty()) return {};
  std::unique_ptr<SpellCheckDialog> dialog = create_dialog ? create_dialog() : nullptr;
  if (!dialog) return {};

  std::string result;
  SpellCheckModel& model = dialog->Model();
  if (dialog->Init(trimmed)) {
    dialog->ShowModal();
    // After Cancel result stays empty, which cmdOrfo_Click takes as no change.
    if (model.DialogAccept()) result = model.Text1();
  } else {
    if (show_message)
      show_message(word::MessageKind::kInformation, kSpellCheckCaption, kNoErrorsText);
    result = trimmed;
  }
  dialog->CloseWindow();
  // model belongs to dialog, which is still alive here because CloseWindow does not end the
  // unique_ptr's ownership.
  model.Release();
  return result;
}

void cmdOrfo_Click(const FieldAccess& field,
                   const std::function<std::string(const std::string&)>& spell_check_text) {
  const std::string result = spell_check_text(text::Trim(field.text()));
  if (!result.empty()) field.set_text(result);
  field.focus();
}

}  // namespace orfo
