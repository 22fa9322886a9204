/*
 * Checks that host::rounded_rect_bands covers a rounded rectangle with horizontal bands. The
 * corners are cut away, while the edges and the centre stay. Each row lies in exactly one band,
 * and the missing area comes close to four quarter-circle cut-outs. A zero width or height gives
 * no bands, a window smaller than two radii still keeps a rounded shape, and radius zero gives a
 * single band for the whole rectangle.
 */
#include "host/core/window_shape.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <set>
#include <utility>

namespace {

// Bands are half-open: a band covers columns x to x+width-1 and rows y to y+height-1. A pixel
// counts as covered if any band holds it.
bool covered(const std::vector<host::PixelRect>& bands, int x, int y) {
  for (const auto& band : bands)
    if (x >= band.x && x < band.x + band.width && y >= band.y && y < band.y + band.height)
      return true;
  return false;
}

TEST(WindowShape, TheKeypadPanelLosesOnlyItsCorners) {
  const int width = 350;
  const int height = 310;
  const int radius = 14;  // the keypad page's panel
  const auto bands = host::rounded_rect_bands(width, height, radius);

  struct Pixel {
    int x;
    int y;
    bool inside;
  };
  // The corner pixels and (3,3) fall inside a corner's cut-out. Points one radius along an edge,
  // edge midpoints and the centre are kept. Column width and row height are already past the last
  // pixel.
  const Pixel pixels[] = {
      {0, 0, false},
      {width - 1, 0, false},
      {0, height - 1, false},
      {width - 1, height - 1, false},
      {3, 3, false},
      {radius, 0, true},
      {0, radius, true},
      {width - 1 - radius, 0, true},
      {width / 2, height / 2, true},
      {width / 2, 0, true},
      {width / 2, height - 1, true},
      {0, height / 2, true},
      {width - 1, height / 2, true},
      {width, height / 2, false},
      {width / 2, height, false},
  };
  for (const auto& pixel : pixels)
    EXPECT_EQ(covered(bands, pixel.x, pixel.y), pixel.inside) << pixel.x << "," << pixel.y;

  // Bands never overlap, and together they lack about four quarter-circle
  // corners' worth of pixels.
  std::set<int> rows;
  // A long product and sum keep the area out of int arithmetic.
  long area = 0;
  for (const auto& band : bands) {
    for (int row = band.y; row < band.y + band.height; ++row)
      EXPECT_TRUE(rows.insert(row).second) << row;
    area += long{band.width} * band.height;
  }
  EXPECT_EQ(rows.size(), static_cast<std::size_t>(height));
  // A 2r-by-2r square minus a circle of radius r is four corner cut-outs. For r = 14 that is 0.858
  // × 196 ≈ 168.2 pixels, and the 10% tolerance allows about ±16.8 for rasterising.
  const double cut = (4 - std::numbers::pi) * radius * radius;
  EXPECT_NEAR(double(long{width} * height - area), cut, cut * 0.1);
}

TEST(WindowShape, SmallAndEmptySizes) {
  EXPECT_TRUE(host::rounded_rect_bands(0, 310, 14).empty());
  EXPECT_TRUE(host::rounded_rect_bands(350, 0, 14).empty());

  // A window smaller than two radii is still a filled, rounded shape.
  const auto bands = host::rounded_rect_bands(10, 10, 14);
  EXPECT_FALSE(covered(bands, 0, 0));
  EXPECT_TRUE(covered(bands, 5, 5));
  // The middles of the top and left edges survive even though the radius exceeds half the window.
  EXPECT_TRUE(covered(bands, 5, 0));
  EXPECT_TRUE(covered(bands, 0, 5));

  // No radius: the whole rectangle.
  const auto square = host::rounded_rect_bands(4, 3, 0);
  // Radius zero gives one band for the whole rectangle, not one band per row.
  ASSERT_EQ(square.size(), 1u);
  EXPECT_EQ(square[0], (host::PixelRect{0, 0, 4, 3}));
}

}  // namespace
