#include "host/core/window_cover.h"

#include <algorithm>

namespace host {

namespace {

bool empty(const PixelRect& rect) { return rect.width <= 0 || rect.height <= 0; }

// The parts of `piece` outside `hole`: up to four rectangles, the bands
// above and below the hole across the whole piece, then the two sides
// between them.
void subtract(const PixelRect& piece, const PixelRect& hole, std::vector<PixelRect>& out) {
  const int left = std::max(piece.x, hole.x);
  const int top = std::max(piece.y, hole.y);
  const int right = std::min(piece.x + piece.width, hole.x + hole.width);
  const int bottom = std::min(piece.y + piece.height, hole.y + hole.height);
  if (left >= right || top >= bottom) {
    out.push_back(piece);
    return;
  }
  const int piece_right = piece.x + piece.width;
  const int piece_bottom = piece.y + piece.height;
  if (top > piece.y) out.push_back({piece.x, piece.y, piece.width, top - piece.y});
  if (bottom < piece_bottom) out.push_back({piece.x, bottom, piece.width, piece_bottom - bottom});
  if (left > piece.x) out.push_back({piece.x, top, left - piece.x, bottom - top});
  if (right < piece_right) out.push_back({right, top, piece_right - right, bottom - top});
}

}  // namespace

bool hidden_by(const PixelRect& target, const std::vector<PixelRect>& above) {
  if (empty(target)) return true;
  // What still shows, as rectangles that do not overlap.
  std::vector<PixelRect> showing{target};
  std::vector<PixelRect> next;
  for (const auto& window : above) {
    if (empty(window)) continue;
    next.clear();
    for (const auto& piece : showing) subtract(piece, window, next);
    showing.swap(next);
    if (showing.empty()) return true;
  }
  return false;
}

}  // namespace host
