#pragma once

#include <string>

#include "word/Automation.h"
#include "word/Connection.h"

class QWidget;

namespace orfo {

// The spell check of a text in the dlgOrfo window, modal over owner, with an instance of
// provider's own: the corrected text after Apply, "" after Cancel or for a text of blanks
// only (no window, no instance then), the trimmed text when no word is misspelled (after the
// message kNoErrorsText). Messages go to show_message.
std::string SpellCheckText(word::Provider& provider, QWidget* owner, const std::string& text,
                           const word::MessageSink& show_message);

}  // namespace orfo
