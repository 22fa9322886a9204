#include "host/core/window_shape.h"

#include <algorithm>
#include <cmath>

namespace host {

std::vector<PixelRect> rounded_rect_bands(int width, int height, int radius) {
  std::vector<PixelRect> bands;
  if (width <= 0 || height <= 0) return bands;
  radius = std::clamp(radius, 0, std::min(width, height) / 2);

  // One band per pixel row inside the corners: the row keeps the pixels whose
  // centre lies inside the corner's circle.
  for (int row = 0; row < radius; ++row) {
    const double dy = radius - row - 0.5;
    const double half_chord = std::sqrt(double(radius) * radius - dy * dy);
    const int inset = static_cast<int>(std::lround(radius - half_chord));
    const int band_width = width - 2 * inset;
    if (band_width <= 0) continue;
    bands.push_back({inset, row, band_width, 1});
    bands.push_back({inset, height - 1 - row, band_width, 1});
  }
  if (height - 2 * radius > 0) bands.push_back({0, radius, width, height - 2 * radius});
  std::sort(bands.begin(), bands.end(),
            [](const PixelRect& a, const PixelRect& b) { return a.y < b.y; });
  return bands;
}

}  // namespace host
