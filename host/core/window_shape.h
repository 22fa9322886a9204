#pragma once
// The outline of a transparent window on a desktop without a compositor:
// there the see-through corners would show black, so the window is cut to
// the panel's rounded rectangle instead.

#include <vector>

namespace host {

struct ShapeBand {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const ShapeBand&, const ShapeBand&) = default;
};

// Horizontal bands whose union is a rounded rectangle of the given size
// (logical pixels). The radius shrinks to fit a small rectangle; an empty
// size gives no band.
std::vector<ShapeBand> rounded_rect_bands(int width, int height, int radius);

}  // namespace host
