#pragma once

#include <optional>

#include "props/PropertyTable.h"
#include "shell/KeyboardLayout.h"
#include "word/Connection.h"

namespace shell {

// The program-wide state, owned by Module1 for as long as the program runs. Everything
// starts empty; start-up fills it in (see Module1::Main).
struct AppContext {
  // AppPath (the program's folder, ending in "/"), OpenDir (the folder last used for
  // opening, as stored), CurrentFile and CurrentFileTitle (the file last confirmed).
  word::Paths Paths;
  // The layout active right after the main window was first shown; empty when the session
  // could not tell it, and then nothing is restored at shutdown.
  std::optional<KeyboardGroup> PrevKeyboardLayout;
  // PropNames, PropDefaults and PropValues.
  props::PropertyTable Props;
};

}  // namespace shell
