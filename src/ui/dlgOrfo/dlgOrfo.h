#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <QDialog>
#include <QString>

#include "orfo/SpellCheckModel.h"
#include "orfo/SpellCheckRun.h"
#include "word/Automation.h"
#include "word/Connection.h"

class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace orfo {

// The name of the property that holds a button's tag: a text kept with it and shown nowhere.
inline constexpr char kTagProperty[] = "tag";

// The spell-check window: a fixed 522 × 401 dialog without a control box, modal over its
// owner (no task-bar button of its own), that shows a SpellCheckModel and forwards every
// user action to it. Both lists are sorted with Russian collation. Esc presses cmdCancel; no
// button is the default one, so Enter in Text1 starts a new line. Loading the window only
// creates its controls.
class dlgOrfo final : public QDialog, public SpellCheckDialog {
  Q_OBJECT

 public:
  dlgOrfo(word::Provider& provider, word::MessageSink show_message, QWidget* owner);
  ~dlgOrfo() override;

  // SpellCheckDialog.
  SpellCheckModel& Model() override { return model_; }
  bool Init(std::string_view text) override;
  // Centres the window over its owner, puts the focus into Text1 and runs it modally.
  void ShowModal() override;
  void CloseWindow() override;

  // The controls, by their names.
  QLabel* Label1() const { return label1_; }
  QLabel* Label2() const { return label2_; }
  QLabel* Label3() const { return label3_; }
  QPlainTextEdit* Text1() const { return text1_; }
  QListWidget* List1() const { return list1_; }
  QListWidget* List2() const { return list2_; }
  QPushButton* cmdCheck() const { return cmd_check_; }
  QPushButton* cmdBack() const { return cmd_back_; }
  QPushButton* cmdReplace() const { return cmd_replace_; }
  QPushButton* cmdHelp() const { return cmd_help_; }
  QPushButton* cmdApply() const { return cmd_apply_; }
  QPushButton* cmdCancel() const { return cmd_cancel_; }

  // Text1's content as the model holds it: line breaks as CR LF.
  static std::string FromTextBox(const QString& text);
  // The model's text as Text1 shows it: CR LF, LF and CR as line breaks.
  static QString ToTextBox(std::string_view text);

 public slots:
  // The window manager's close and the Esc key of QDialog land here: they press cmdCancel.
  void reject() override;

 protected:
  // Down or Up in a list without a selection selects its first entry (a list that takes the
  // focus makes its first row current, and the arrow alone would skip it).
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateControls();
  void SetTabOrder();
  void ConnectHandlers();
  // Shows the model's state in the controls; hides the window once the model is hidden.
  void ShowModel();
  void ShowList(QListWidget* list, const SortedList& entries);

  void Text1_Change();
  static std::optional<std::size_t> SelectedRow(const QListWidget* list);

  SpellCheckModel model_;
  QLabel* label1_ = nullptr;
  QLabel* label2_ = nullptr;
  QLabel* label3_ = nullptr;
  QPlainTextEdit* text1_ = nullptr;
  QListWidget* list1_ = nullptr;
  QListWidget* list2_ = nullptr;
  QPushButton* cmd_check_ = nullptr;
  QPushButton* cmd_back_ = nullptr;
  QPushButton* cmd_replace_ = nullptr;
  QPushButton* cmd_help_ = nullptr;
  QPushButton* cmd_apply_ = nullptr;
  QPushButton* cmd_cancel_ = nullptr;
  bool showing_ = false;  // the controls are being set from the model: no user events
  std::uint64_t shown_text_ = 0;
  std::uint64_t shown_list1_ = 0;
  std::uint64_t shown_list2_ = 0;
};

}  // namespace orfo
