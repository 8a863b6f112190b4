#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

namespace dialogs {

// Asks the user for one existing file in an existing folder, with Qt's own open-file dialog
// (the same on every desktop, and one that tests can drive). One object serves one Open:
// set it up, run GetFileName once, read the result. Paths may be of any length and hold any
// character. It remembers nothing from one object to the next.
class DIALOGOpen {
 public:
  // Filter FilterAllFiles(), folder the file system root, caption "Открытие файла", no owner,
  // no file, no default extension, filter index 0.
  DIALOGOpen();

  // The list of file types: description NUL patterns NUL pairs ended by one more NUL (see
  // NameFiltersFromFilterText), taken as given.
  void SetFilter(const QString& filter) { filter_ = filter; }
  // The folder the dialog starts in; after a confirmed choice the chosen file's folder,
  // ending in "/".
  void SetInitDir(const QString& folder) { init_dir_ = folder; }
  QString InitDir() const { return init_dir_; }
  // The window the dialog is modal to and centred over; nullptr for none.
  void SetOwner(QWidget* owner) { owner_ = owner; }
  // The name the dialog starts with; after a confirmed choice the full path of the chosen
  // file, after a cancel "". Reads stop before the first NUL.
  void SetFile(const QString& file) { file_ = file; }
  QString File() const;
  // The chosen file's name without its folder. Reads stop before the first NUL.
  void SetFileTitle(const QString& file_title) { file_title_ = file_title; }
  QString FileTitle() const;
  // Added to a typed name that has no extension.
  void SetDefaultExt(const QString& extension) { default_ext_ = extension; }
  // The dialog's caption.
  void SetTitle(const QString& title) { title_ = title; }
  // 1-based index of the file type shown first; 0 leaves the choice to the dialog (the
  // first). After a confirmed choice it reads as the index of the type then shown.
  void SetFilterIndex(int index) { filter_index_ = index; }
  int FilterIndex() const { return filter_index_; }

  // Runs the dialog, modal to the owner. True when the user confirmed an existing file:
  // File, FileTitle, InitDir and FilterIndex then describe it. False on a cancel: File is
  // emptied, FileTitle and InitDir keep what they held.
  bool GetFileName();

 private:
  QString filter_;
  QString init_dir_;
  QPointer<QWidget> owner_;
  QString file_;
  QString file_title_;
  QString default_ext_;
  QString title_;
  int filter_index_ = 0;
};

}  // namespace dialogs
