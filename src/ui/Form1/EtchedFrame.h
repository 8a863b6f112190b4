#pragma once

#include <QString>
#include <QWidget>

namespace ui {

// A frame as the window draws it: an etched border whose caption sits on its top edge in the
// window's font, with its contents placed from the frame's own top left corner. It takes no
// focus and has no behaviour of its own. (A QGroupBox would do the same but measures its
// caption in bold to lay itself out, loading a second font for nothing.)
class EtchedFrame : public QWidget {
  Q_OBJECT
 public:
  EtchedFrame(const QString& caption, QWidget* parent);

  QString title() const { return title_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString title_;
};

}  // namespace ui
