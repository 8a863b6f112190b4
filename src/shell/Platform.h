#pragma once

#include <QFont>

class QApplication;

namespace shell {

// Readies the running application for our windows: Wine's Tahoma registered when it is
// installed, Russian texts in Qt's own dialogs and buttons, the Russian locale as default,
// and WindowFont() as the font of every window. Call once, after the QApplication exists.
void PrepareApplication(QApplication& app);

// The font of every window: Tahoma, else Liberation Sans, else DejaVu Sans; 9 points.
QFont WindowFont();

}  // namespace shell
