#pragma once

#include <QLineEdit>

namespace ui {

// A single-line field whose longest text binds what the user types or pastes, but not what
// the program writes: a longer text set with SetProgramText stays whole, and the user can
// then only shorten it until it fits.
class FieldEdit : public QLineEdit {
  Q_OBJECT
 public:
  // limit 0: no longest text.
  explicit FieldEdit(int limit, QWidget* parent = nullptr);

  // Sets the text, of whatever length.
  void SetProgramText(const QString& text);

 private:
  void TightenAfterEdit();

  int limit_;
};

}  // namespace ui
