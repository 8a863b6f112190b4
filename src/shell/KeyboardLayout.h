#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "word/Error.h"

namespace shell {

// A keyboard layout of the session: on X11 the index of an XKB group (0 to 3).
using KeyboardGroup = int;

// The session's keyboard layout, switched to Russian while the main window is open. Knows
// nothing of windows or settings; it only reads and sets the active layout.
class KeyboardLayout {
 public:
  virtual ~KeyboardLayout() = default;

  // The layout active now.
  [[nodiscard]] virtual word::Result<KeyboardGroup> Current() = 0;
  // Makes the Russian layout active; succeeds without a change when the session has none.
  [[nodiscard]] virtual word::Status SwitchToRussian() = 0;
  // Makes group the active layout again.
  [[nodiscard]] virtual word::Status Activate(KeyboardGroup group) = 0;
};

// The layout switcher for the running application: XKB on the "xcb" platform, elsewhere one
// that changes nothing (Wayland has no protocol for it). Needs the QGuiApplication.
std::unique_ptr<KeyboardLayout> CreateKeyboardLayout();

// One that changes nothing: Current() fails, the other two succeed without doing anything.
std::unique_ptr<KeyboardLayout> CreateFixedKeyboardLayout();

// The group of the "ru" layout in a value of the X root property _XKB_RULES_NAMES (rules,
// model, layouts, variants and options, each ended by NUL; layouts separated by commas), or
// nullopt when the list has no "ru" or the value is not of that form.
std::optional<KeyboardGroup> RussianGroup(std::string_view rules_names);

}  // namespace shell
