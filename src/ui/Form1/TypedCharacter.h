#pragma once

#include <optional>

#include <QString>
#include <Qt>

namespace ui {

// The character code a key press types into a text box, as the window's key filter sees it:
// Backspace 8, Enter 13, Ctrl with a letter its control code (Ctrl+V 22), otherwise the
// first character of the event's text. nullopt for keys that type nothing: Tab (it moves the
// focus), Delete, arrows and other editing keys, and Alt or Meta chords (access keys).
std::optional<char32_t> TypedCharacter(int key, Qt::KeyboardModifiers modifiers,
                                       const QString& text);

// Whether a key press is Alt (or Meta) with a key that has text, an access-key chord: it
// presses the button of that access key, and types nothing into a field. Ctrl+Alt, which
// some keyboards use for AltGr, is not one.
bool IsAccessKeyChord(Qt::KeyboardModifiers modifiers, const QString& text);

}  // namespace ui
