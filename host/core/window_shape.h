#pragma once
// The outline of a transparent window on a desktop without a compositor:
// there the see-through corners would show black, so the window is cut to
// the panel's rounded rectangle instead.

#include <vector>

#include "host/core/pixel_rect.h"

namespace host {

// Horizontal bands whose union is a rounded rectangle of the given size
// (logical pixels). The radius shrinks to fit a small rectangle; an empty
// size gives no band.
std::vector<PixelRect> rounded_rect_bands(int width, int height, int radius);

}  // namespace host
