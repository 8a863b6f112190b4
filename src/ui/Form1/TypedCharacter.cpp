/*
 * Reduces a key press to the one character code an input filter can judge, or to nothing when it
 * types no character. Alt and Meta are ruled out first, then named keys, then Ctrl with a letter,
 * and only then the event's own text.
 */
#include "ui/Form1/TypedCharacter.h"

namespace ui {

std::optional<char32_t> TypedCharacter(int key, Qt::KeyboardModifiers modifiers,
                                       const QString& text) {
  if (modifiers & (Qt::AltModifier | Qt::MetaModifier)) return std::nullopt;
  switch (key) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Delete:
      return std::nullopt;
    case Qt::Key_Backspace:
      return U'\b';
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return U'\r';
    default:
      break;
  }
  // The letter's place in the alphabet is its control code: Ctrl+A gives 1, Ctrl+V gives 22.
  if ((modifiers & Qt::ControlModifier) && key >= Qt::Key_A && key <= Qt::Key_Z) {
    return static_cast<char32_t>(key - Qt::Key_A + 1);
  }
  if (text.isEmpty()) return std::nullopt;
  // A character beyond U+FFFF arrives as two units, which are joined into one code point.
  const char32_t first = text.at(0).isHighSurrogate() && text.size() > 1
                             ? QChar::surrogateToUcs4(text.at(0), text.at(1))
                             : text.at(0).unicode();
  return first;
}

bool IsAccessKeyChord(Qt::KeyboardModifiers modifiers, const QString& text) {
  return (modifiers & (Qt::AltModifier | Qt::MetaModifier)) && !(modifiers & Qt::ControlModifier) &&
         !text.isEmpty();
}

}  // namespace ui
