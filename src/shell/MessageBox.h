#pragma once

#include <string_view>

#include "word/Connection.h"

namespace shell {

// The program's message sink: a modal message box over the active window with the error or
// the information icon, the caption and the text (UTF-8), and one OK button.
void ShowMessageBox(word::MessageKind kind, std::string_view caption, std::string_view text);

}  // namespace shell
