#include "host/core/window_cover.h"

#include <algorithm>

namespace host {

namespace {

bool empty(const PixelRect& rect) { return rect.width <= 0 || rect.height <= 0; }

bool overlap(const PixelRect& a, const PixelRect& b) {
  return !empty(a) && !empty(b) && a.x < b.x + b.width && b.x < a.x + a.width &&
         a.y < b.y + b.height && b.y < a.y + a.height;
}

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

std::size_t WindowStack::find(WindowId id) const {
  for (std::size_t i = 0; i < windows_.size(); ++i)
    if (windows_[i].id == id) return i;
  return windows_.size();
}

void WindowStack::reset(const std::vector<WindowId>& bottom_to_top) {
  std::vector<Entry> known;
  known.swap(windows_);
  for (const WindowId id : bottom_to_top) {
    const auto held = std::find_if(known.begin(), known.end(),
                                   [id](const Entry& entry) { return entry.id == id; });
    windows_.push_back(held != known.end() ? *held : Entry{id, {}, {}, {}});
  }
  in_step_ = true;
}

void WindowStack::created(WindowId id, PixelRect rect) {
  if (holds(id)) return out_of_step();
  windows_.push_back({id, rect, false, {}});
}

void WindowStack::removed(WindowId id) {
  const std::size_t at = find(id);
  if (at == windows_.size()) return out_of_step();
  windows_.erase(windows_.begin() + static_cast<std::ptrdiff_t>(at));
}

void WindowStack::adopted(WindowId id) {
  if (holds(id)) return out_of_step();
  windows_.push_back({id, {}, false, {}});
}

void WindowStack::configured(WindowId id, PixelRect rect, WindowId below) {
  std::size_t at = find(id);
  if (at == windows_.size() || below == id) return out_of_step();
  windows_[at].rect = rect;
  // Most reports move or resize a window and leave its place as it was.
  if (below == 0 ? at == 0 : at > 0 && windows_[at - 1].id == below) return;
  if (below != 0 && !holds(below)) return out_of_step();
  Entry entry = windows_[at];
  windows_.erase(windows_.begin() + static_cast<std::ptrdiff_t>(at));
  const std::size_t to = below == 0 ? 0 : find(below) + 1;
  windows_.insert(windows_.begin() + static_cast<std::ptrdiff_t>(to), entry);
}

void WindowStack::moved(WindowId id, int x, int y) {
  const std::size_t at = find(id);
  if (at == windows_.size()) return out_of_step();
  if (auto& rect = windows_[at].rect) {
    rect->x = x;
    rect->y = y;
  }
}

void WindowStack::set_mapped(WindowId id, bool mapped) {
  const std::size_t at = find(id);
  if (at == windows_.size()) return out_of_step();
  windows_[at].mapped = mapped;
}

void WindowStack::circulated(WindowId id, bool to_top) {
  const std::size_t at = find(id);
  if (at == windows_.size()) return out_of_step();
  Entry entry = windows_[at];
  windows_.erase(windows_.begin() + static_cast<std::ptrdiff_t>(at));
  windows_.insert(to_top ? windows_.end() : windows_.begin(), entry);
}

void WindowStack::describe(WindowId id, PixelRect rect, bool mapped, bool draws) {
  const std::size_t at = find(id);
  if (at == windows_.size()) return;
  windows_[at].rect = rect;
  windows_[at].mapped = mapped;
  windows_[at].draws = draws;
}

std::optional<std::vector<PixelRect>> WindowStack::above(WindowId own,
                                                         std::vector<WindowId>* unknown) const {
  const std::size_t at = find(own);
  if (!in_step_ || at == windows_.size()) return std::nullopt;
  const auto& target = windows_[at].rect;
  if (!target) {
    if (unknown) unknown->push_back(own);
    return std::nullopt;
  }
  std::vector<PixelRect> rects;
  bool known = true;
  for (std::size_t i = at + 1; i < windows_.size(); ++i) {
    const Entry& window = windows_[i];
    // Neither an unmapped window nor one beside this one can hide any of it,
    // whatever else is unknown about it.
    if (window.mapped == false) continue;
    if (window.rect && !overlap(*window.rect, *target)) continue;
    if (!window.mapped.has_value() || !window.rect.has_value() || !window.draws.has_value()) {
      known = false;
      if (unknown) unknown->push_back(window.id);
      continue;
    }
    if (*window.draws) rects.push_back(*window.rect);
  }
  if (!known) return std::nullopt;
  return rects;
}

std::vector<WindowId> WindowStack::unknown_for(WindowId own) const {
  std::vector<WindowId> unknown;
  static_cast<void>(above(own, &unknown));
  return unknown;
}

std::optional<bool> WindowStack::covered(WindowId own) const {
  const auto rects = above(own, nullptr);
  if (!rects) return std::nullopt;
  return hidden_by(*windows_[find(own)].rect, *rects);
}

}  // namespace host
