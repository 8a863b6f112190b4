#pragma once

#include <QString>

namespace dialogs {

// The filter texts of the open-file dialog. Each is a description, one NUL (U+0000), a
// pattern list separated by ";" and one more NUL; a dialog's filter is a run of them ended by
// one further NUL.

// "Файлы Word (*.doc;*.docx)" NUL "*.doc;*.docx" NUL
QString FilterWordDocuments();
// "Файлы шаблонов Word (*.dot;*.dotx)" NUL "*.dot;*.dotx" NUL
QString FilterWordTemplates();
// "Все файлы (*.*)" NUL "*.*" NUL
QString FilterAllFiles();

}  // namespace dialogs
