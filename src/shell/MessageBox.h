#pragma once

#include <string_view>

#include "word/Connection.h"

namespace shell {

// The program's message sink: a modal message box over the active window with the error or
// the information icon, the caption and the text (UTF-8), and one OK button. The box is
// wide enough for its whole caption.
void ShowMessageBox(word::MessageKind kind, std::string_view caption, std::string_view text);

// The buttons of a question, and the one pressed (Esc and the close box answer kCancel, or
// kNo where there is no «Отмена»).
enum class Choices { kYesNo, kYesNoCancel };
enum class Answer { kYes, kNo, kCancel };

// A modal question over the active window with the question icon: «Да», «Нет» (and
// «Отмена»), «Да» the default.
Answer AskQuestion(std::string_view caption, std::string_view text, Choices choices);

}  // namespace shell
