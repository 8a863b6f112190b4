#include "ui/Form1/EtchedFrame.h"

#include <QFontMetrics>
#include <QPainter>

namespace ui {
namespace {

constexpr int kCaptionLeft = 6;     // where the gap for the caption starts
constexpr int kCaptionPadding = 2;  // blank on each side of the caption inside the gap

}  // namespace

EtchedFrame::EtchedFrame(const QString& caption, QWidget* parent)
    : QWidget(parent), title_(caption) {}

void EtchedFrame::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  const QFontMetrics metrics(font());
  const int edge = metrics.height() / 2;  // the top edge runs through the caption's middle
  const QRect outer = rect().adjusted(0, edge, -2, -2);
  painter.setPen(palette().color(QPalette::Mid));
  painter.drawRect(outer);
  painter.setPen(palette().color(QPalette::Light));
  painter.drawRect(outer.translated(1, 1));

  const QRect gap(kCaptionLeft, 0, metrics.horizontalAdvance(title_) + 2 * kCaptionPadding,
                  metrics.height());
  painter.fillRect(gap, palette().window());
  painter.setPen(
      palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
  painter.drawText(gap, Qt::AlignCenter | Qt::TextSingleLine, title_);
}

}  // namespace ui
