#pragma once
// A rectangle in whole pixels: a window on the screen, or a band of a
// window's shape.

namespace host {

struct PixelRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

}  // namespace host
