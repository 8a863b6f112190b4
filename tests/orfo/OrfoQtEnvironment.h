#pragma once

// The one QApplication of a window test executable, on Qt's offscreen platform, with the
// program's fonts and locale; and small helpers that drive the modal spell-check window.

#include <functional>

#include <QString>

class QWidget;

namespace orfo {
class dlgOrfo;
}

namespace orfo_test {

// Registers Wine's Tahoma when it is installed and sets the Russian locale and the windows'
// font, as the program does at start-up.
void PrepareLikeTheProgram();

// Runs user on the spell-check window as soon as it is shown modally (from inside its event
// loop). When user leaves the window open, the test fails and the window is cancelled.
void WhenShown(std::function<void(orfo::dlgOrfo&)> user);

// Sends the characters one by one as typed key presses (Cyrillic too).
void TypeText(QWidget* widget, const QString& text);

}  // namespace orfo_test
