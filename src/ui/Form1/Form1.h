#pragma once

#include <array>
#include <functional>

#include <QIcon>
#include <QString>
#include <QWidget>

#include "props/PropertyTable.h"
#include "props/StoreProps.h"
#include "word/Connection.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class QDragEnterEvent;
class QDropEvent;

namespace ui {

class FieldEdit;

// What "&Открыть" and "&Новый" ask to attach: a document, or a new document from a template.
enum class OpenKind { kDocument, kTemplate };

// The main window: which document is in hand, the twelve title fields, and the buttons to
// open, spell-check the topic, insert guillemets, save and close. It applies the fields' input
// rules of props/FieldRules (key filter, limits, the spell-check button's state), selects a
// field's text on focus and shows the document code; what the buttons start is given from
// outside through Hooks, and the window holds no document data beyond its controls' texts:
// the connection's flags it asks the connection for.
class Form1 : public QWidget {
  Q_OBJECT

 public:
  // What the buttons and the unload start. Each may stay empty: the step is then skipped.
  struct Hooks {
    // "&Открыть" (kDocument) and "&Новый" (kTemplate): the connection's TemplateMode is set
    // from kind, then the file is chosen and attached.
    std::function<void(Form1&, OpenKind kind)> OpenDocumentOrTemplate;
    // "Проверить орфографию" of the field with that index (1, the topic).
    std::function<void(Form1&, int index)> SpellCheck;
    // "&Сохранить".
    std::function<void(Form1&)> StoreProps;
    // Releases the document connection; runs first on every unload ("&Закрыть", Esc, the
    // close box, Alt+F4, the window manager).
    std::function<void(Form1&)> Disconnect;
    // The program's shutdown steps; runs last on every unload.
    std::function<void()> Unload;
    // Before «Закрыть», Esc, the close box, «Открыть», «Новый» and a drop: true to go on,
    // false when the user chose to stay (edits not saved, and «Отмена»).
    std::function<bool(Form1&)> ConfirmLeave;
    // A file dropped on the window: opened as if chosen in the dialog of «Открыть».
    std::function<void(Form1&, const QString& path)> OpenDropped;
  };

  // Creates the window with all its controls, then runs its Load: the guillemet captions
  // set. Not shown; centred on the primary screen for its first showing.
  explicit Form1(QWidget* parent = nullptr);
  ~Form1() override;

  Hooks& GetHooks() { return hooks_; }
  // The document connection whose flags the window shows; nullptr: none (no document).
  void SetConnection(const word::Connection* connection) { connection_ = connection; }

  // The 32 × 32 and 16 × 16 window icon.
  static QIcon WindowIcon();

  // The text of field index (0 to 11); the topic's line breaks as CR LF.
  QString FieldText(int index) const;
  // Writes field index as the program does: no key filter, no length limit; CR LF, LF or CR
  // start a new line of the topic. Runs the field's change rule.
  void SetFieldText(int index, const QString& text);
  // Puts the focus into field index with its whole text selected, however the focus arrives
  // (back from a dialog it comes as the window's activation, which selects nothing).
  void FocusField(int index);
  // Fields 0 to 11 as UTF-8, for storing.
  props::FieldTexts Fields() const;
  // tPath shows folder, tFile shows file; tPath's tooltip shows the whole folder when the box
  // cuts it.
  void SetPathAndFile(const QString& folder, const QString& file);

  // The two-digit form of field 10, the year the group was formed.
  QString GetUYear() const;
  // The two-digit form of field 9, the student's number in the group list.
  QString GetNomr() const;
  // Field 0 becomes the document code composed from GetUYear() and GetNomr().
  void MakeKod();

  // The window's title says for a few seconds that the document was saved, then is as
  // before.
  void AnnounceSaved();

  // The button step of the unload, running its hook.
  void Disconnect();
  // Unloads the window without asking about unsaved edits: a termination signal, the end of
  // the session. A modal window open over it is closed first, the unsaved-edits question
  // included, whose answer then counts for nothing.
  void CloseForExit();

  // The controls, by their names.
  QWidget* tText(int index) const { return fields_.at(static_cast<std::size_t>(index)); }
  QLabel* sCaption(int index) const { return labels_.at(static_cast<std::size_t>(index)); }
  QLineEdit* tPath() const;
  QLineEdit* tFile() const;
  QPushButton* cmdTemp() const { return cmd_temp_; }
  QPushButton* cmdDoc() const { return cmd_doc_; }
  QPushButton* cmdOrfo(int index) const;
  QPushButton* cmd171(int index) const;
  QPushButton* cmd187(int index) const;
  QPushButton* cmdSave() const { return cmd_save_; }
  QPushButton* cmdClose() const { return cmd_close_; }

  // The connection's flags, as it holds them: no document is attached (true without a
  // connection); attach by creating a new document from the chosen template; the attached
  // document was already open in the user's running instance.
  bool NoDocument() const { return connection_ == nullptr || connection_->NoDocument; }
  bool TemplateMode() const { return connection_ != nullptr && connection_->TemplateMode; }
  bool DocWasOpen() const { return connection_ != nullptr && connection_->DocWasOpen; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void CreateControls();
  void SetTabOrder();
  void ConnectHandlers();
  void Load();
  void CentreOnScreen();

  int FieldIndexOf(const QObject* object) const;
  void tText_Change(int index);
  void OpenDocumentOrTemplate(OpenKind kind);
  void InsertIntoField(int index, const QString& text);
  // A key that pastes (Ctrl+V, Shift+Insert) into a field whose filter refuses control
  // characters: the clipboard's text goes in as if typed, the refused characters left out.
  void PasteAsTyped(int index);
  void NameControls();

  Hooks hooks_;
  const word::Connection* connection_ = nullptr;
  std::array<QWidget*, props::kFieldCount> fields_{};
  std::array<QLabel*, props::kFieldCount> labels_{};
  QPlainTextEdit* topic_ = nullptr;
  FieldEdit* path_ = nullptr;
  FieldEdit* file_ = nullptr;
  QPushButton* cmd_temp_ = nullptr;
  QPushButton* cmd_doc_ = nullptr;
  QPushButton* cmd_orfo_ = nullptr;
  QPushButton* cmd_171_ = nullptr;
  QPushButton* cmd_187_ = nullptr;
  QPushButton* cmd_save_ = nullptr;
  QPushButton* cmd_close_ = nullptr;
  QTimer* saved_title_timer_ = nullptr;
  QString title_before_saved_;
  bool unloaded_ = false;
  bool ask_before_leaving_ = true;
};

}  // namespace ui
