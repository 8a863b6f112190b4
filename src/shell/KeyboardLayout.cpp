/*
 * Chooses the keyboard switcher for the running platform and finds the Russian group in an XKB
 * rules value. CreateKeyboardLayout tries X11 only on "xcb" and otherwise, or when that yields
 * nullptr, falls back on the fixed switcher, so callers get an object either way.
 */
#include "shell/KeyboardLayout.h"

#include <QGuiApplication>
#include <QString>

#include "shell/ShellErrors.h"

namespace shell {

// Lives in X11KeyboardLayout.cpp, the one file that sees the X11 headers; nullptr when the
// display offers no XKB.
std::unique_ptr<KeyboardLayout> CreateX11KeyboardLayout();

namespace {

class FixedKeyboardLayout final : public KeyboardLayout {
 public:
  // Fails instead of inventing a group number, so a caller can tell that there is no layout to
  // restore later.
  [[nodiscard]] word::Result<KeyboardGroup> Current() override {
    return word::Fail(kNoKeyboardLayouts, "Раскладки клавиатуры недоступны.");
  }
  [[nodiscard]] word::Status SwitchToRussian() override { return {}; }
  [[nodiscard]] word::Status Activate(KeyboardGroup /*group*/) override { return {}; }
};

}  // namespace

std::unique_ptr<KeyboardLayout> CreateFixedKeyboardLayout() {
  return std::make_unique<FixedKeyboardLayout>();
}

std::unique_ptr<KeyboardLayout> CreateKeyboardLayout() {
  if (QGuiApplication::platformName() == QStringLiteral("xcb")) {
    if (auto x11 = CreateX11KeyboardLayout()) return x11;
  }
  return CreateFixedKeyboardLayout();
}

std::optional<KeyboardGroup> RussianGroup(std::string_view rules_names) {
  // rules NUL model NUL layouts NUL ...
  std::string_view rest = rules_names;
  // Steps over the rules and model strings; a missing NUL means the value is malformed.
  for (int skipped = 0; skipped < 2; ++skipped) {
    const std::size_t end = rest.find('\0');
    if (end == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(end + 1);
  }
  const std::size_t layouts_end = rest.find('\0');
  if (layouts_end == std::string_view::npos) return std::nullopt;
  std::string_view layouts = rest.substr(0, layouts_end);

  KeyboardGroup group = 0;
  while (true) {
    const std::size_t comma = layouts.find(',');
    // Compares whole entries, so "us,ru" gives 1 but a longer name starting with "ru" does not
    // match. For the last entry comma is npos and substr takes all that remains.
    if (layouts.substr(0, comma) == "ru") return group;
    if (comma == std::string_view::npos) return std::nullopt;
    layouts.remove_prefix(comma + 1);
    ++group;
  }
}

}  // namespace shell
