#pragma once

#include <optional>
#include <string_view>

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

// Whether field `field` (0 to 11) takes the typed character: fields 9, 10 and 11 take the
// digits 0 to 9 and Backspace only, field 8 everything but the space, the others everything.
bool AcceptsTypedCharacter(int field, char32_t code);

// Whether the spell-check button of the topic is enabled for this topic (UTF-8): when the
// topic, trimmed of spaces, is not empty.
bool SpellCheckAllowed(std::string_view topic);

}  // namespace ui
