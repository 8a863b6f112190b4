#pragma once

// Window layouts are given in twips, as the forms were drawn: 15 twips make one pixel at 96
// dots per inch. The one conversion every window uses.

#include <QRect>
#include <QSize>

namespace shell {

inline constexpr int kTwipsPerPixel = 15;

// A control's place in twips from the top left corner of its parent's client area.
struct Twips {
  int left, top, width, height;
};

// The place in pixels (each figure rounded down).
inline QRect Pixels(Twips twips) {
  return {twips.left / kTwipsPerPixel, twips.top / kTwipsPerPixel, twips.width / kTwipsPerPixel,
          twips.height / kTwipsPerPixel};
}

// A size in twips, in pixels.
inline QSize Pixels(int width, int height) {
  return {width / kTwipsPerPixel, height / kTwipsPerPixel};
}

}  // namespace shell
