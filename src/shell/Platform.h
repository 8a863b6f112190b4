#pragma once

#include <QFont>

class QApplication;
class QWidget;

namespace shell {

// Readies the running application for our windows: Wine's Tahoma registered when it is
// installed, Russian texts in Qt's own dialogs and buttons, the Russian locale as default,
// and WindowFont() as the font of every window. Call once, after the QApplication exists.
void PrepareApplication(QApplication& app);

// The font of every window: Tahoma, else Liberation Sans, else DejaVu Sans; 9 points.
QFont WindowFont();

// True when every label and button caption of window fits its control unclipped.
bool CaptionsFit(const QWidget& window);

// Gives window the font wanted, shrunk by half points (to 6 points at the least) until
// CaptionsFit: the controls are sized for Tahoma, and a wider font in its place would cut
// their captions.
void FitFont(QWidget& window, QFont wanted);

}  // namespace shell
