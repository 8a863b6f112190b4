#include "ui/Form1/FieldEdit.h"

#include <limits>

namespace ui {
namespace {

constexpr int kUnlimited = std::numeric_limits<int>::max();

}  // namespace

FieldEdit::FieldEdit(int limit, QWidget* parent) : QLineEdit(parent), limit_(limit) {
  setMaxLength(limit_ > 0 ? limit_ : kUnlimited);
  // Text boxes of this kind take no drops, and so no text past the filters and limits.
  setAcceptDrops(false);
  connect(this, &QLineEdit::textEdited, this, &FieldEdit::TightenAfterEdit);
}

void FieldEdit::SetProgramText(const QString& text) {
  if (limit_ == 0) {
    setText(text);
    return;
  }
  // Qt cuts a text to maxLength; a longer one gets room first, a fitting one the limit after
  // (lowering the limit first could cut the old text and report a change that never was).
  if (text.size() > limit_) {
    setMaxLength(static_cast<int>(text.size()));
    setText(text);
  } else {
    setText(text);
    setMaxLength(limit_);
  }
}

void FieldEdit::TightenAfterEdit() {
  if (limit_ == 0 || maxLength() == limit_ || text().size() > limit_) return;
  // Setting maxLength re-sets the text, which moves the caret to the end: keep it in place.
  const int caret = cursorPosition();
  setMaxLength(limit_);
  setCursorPosition(caret);
}

}  // namespace ui
