#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "orfo/SpellCheckModel.h"
#include "word/Connection.h"

namespace orfo {

// A spell-check window as a run drives it: created hidden around its model, shown modally
// once, then closed.
class SpellCheckDialog {
 public:
  virtual ~SpellCheckDialog() = default;
  virtual SpellCheckModel& Model() = 0;
  // Runs the model's Init on the text and shows the outcome in the hidden window.
  virtual bool Init(std::string_view text) = 0;
  // Shows the window modally; returns once Apply or Cancel has hidden it.
  virtual void ShowModal() = 0;
  // Closes the window for good.
  virtual void CloseWindow() = 0;
};

using DialogFactory = std::function<std::unique_ptr<SpellCheckDialog>()>;

// One spell-check run over a text: nothing at all for a text of blanks only (no window, no
// instance: ""). Otherwise a dialog from create_dialog tests the trimmed text; when some word
// is misspelled the window is shown and the result is Text1 as it stands after Apply, or ""
// after Cancel; when none is, the message kNoErrorsText is shown and the result is the
// trimmed text. Either way the window is closed and the run's instance released.
std::string RunSpellCheck(std::string_view text, const word::MessageSink& show_message,
                          const DialogFactory& create_dialog);

// How the spell-check button reaches the field it serves.
struct FieldAccess {
  std::function<std::string()> text;                 // the field's text
  std::function<void(const std::string&)> set_text;  // replaces it
  std::function<void()> focus;                       // puts the focus into the field
};

// The Click of the field's spell-check button: the field's trimmed text goes to
// spell_check_text, a non-empty result replaces the field's text, and the focus goes back
// into the field.
void cmdOrfo_Click(const FieldAccess& field,
                   const std::function<std::string(const std::string&)>& spell_check_text);

}  // namespace orfo
