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

// A window's new place, its size as it was: nothing while its size is unknown.
void move_to(WindowStack::Entry& window, const PixelRect& place) {
  if (!window.rect) return;
  window.rect->x = place.x;
  window.rect->y = place.y;
}

// What a report that leaves the window in the root tells of its rectangle
// and mapping.
void take_state(WindowStack::Entry& window, const StackReport& report) {
  using Kind = StackReport::Kind;
  switch (report.kind) {
    case Kind::configured:
      window.rect = report.rect;
      break;
    case Kind::moved:
      move_to(window, report.rect);
      break;
    case Kind::mapped:
    case Kind::unmapped:
      window.mapped = report.kind == Kind::mapped;
      break;
    case Kind::created:
    case Kind::removed:
    case Kind::adopted:
    case Kind::raised:
    case Kind::lowered:
      break;
  }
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

void WindowStack::reset(const std::vector<WindowId>& bottom_to_top, std::uint64_t answered) {
  std::vector<Entry> known;
  known.swap(windows_);
  for (const WindowId id : bottom_to_top) {
    const auto held = std::find_if(known.begin(), known.end(),
                                   [id](const Entry& entry) { return entry.id == id; });
    // A window the server had lost when asked, and now lists, is another
    // of the same name.
    windows_.push_back(held != known.end() && !held->gone ? *held : Entry{id, {}, {}, {}, false});
  }
  in_step_ = true;
  answered_ = answered;
}

void WindowStack::follow(const StackReport& report) {
  if (report.serial < answered_)
    follow_state(report);
  else
    follow_in_order(report);
}

void WindowStack::follow_in_order(const StackReport& report) {
  using Kind = StackReport::Kind;
  const WindowId id = report.id;
  const std::size_t at = find(id);
  if (report.kind == Kind::created) {
    if (at != windows_.size()) return out_of_step();
    windows_.push_back({id, report.rect, false, {}, false});
    return;
  }
  if (report.kind == Kind::adopted && at == windows_.size()) {
    windows_.push_back({id, {}, false, {}, false});
    return;
  }
  if (at == windows_.size()) return out_of_step();
  Entry& window = windows_[at];
  // Where the report puts the window: -1 where it stays, else the index
  // among the others it goes to.
  std::ptrdiff_t to = -1;
  switch (report.kind) {
    case Kind::created:
      break;
    case Kind::removed:
      windows_.erase(windows_.begin() + static_cast<std::ptrdiff_t>(at));
      return;
    case Kind::adopted:
      // Reparented into the root it was in already: raised, and moved; a
      // mapped window is unmapped first and mapped again after.
      move_to(window, report.rect);
      window.mapped = false;
      to = static_cast<std::ptrdiff_t>(windows_.size()) - 1;
      break;
    case Kind::configured: {
      const WindowId below = report.below;
      if (below == id) return out_of_step();
      take_state(window, report);
      // Most reports move or resize a window and leave its place as it was.
      if (below == 0 ? at == 0 : at > 0 && windows_[at - 1].id == below) return;
      if (below == 0) {
        to = 0;
        break;
      }
      const std::size_t sibling = find(below);
      if (sibling == windows_.size()) return out_of_step();
      to = static_cast<std::ptrdiff_t>(sibling < at ? sibling + 1 : sibling);
      break;
    }
    case Kind::moved:
    case Kind::mapped:
    case Kind::unmapped:
      take_state(window, report);
      break;
    case Kind::raised:
      to = static_cast<std::ptrdiff_t>(windows_.size()) - 1;
      break;
    case Kind::lowered:
      to = 0;
      break;
  }
  if (to < 0) return;
  const Entry moving = window;
  windows_.erase(windows_.begin() + static_cast<std::ptrdiff_t>(at));
  windows_.insert(windows_.begin() + to, moving);
}

void WindowStack::follow_state(const StackReport& report) {
  using Kind = StackReport::Kind;
  const std::size_t at = find(report.id);
  if (at == windows_.size()) return;
  Entry& window = windows_[at];
  switch (report.kind) {
    case Kind::created:
      // The window it held before had gone by then.
      window = {report.id, report.rect, false, {}, false};
      break;
    case Kind::removed:
    case Kind::raised:
    case Kind::lowered:
      break;
    case Kind::adopted:
      // It may have been in another window since the stack last heard of
      // it, and resized there unreported.
      window.rect.reset();
      window.mapped = false;
      break;
    case Kind::configured:
    case Kind::moved:
    case Kind::mapped:
    case Kind::unmapped:
      take_state(window, report);
      break;
  }
}

void WindowStack::describe(WindowId id, PixelRect rect, bool mapped, bool draws) {
  const std::size_t at = find(id);
  if (at == windows_.size()) return;
  windows_[at].rect = rect;
  windows_[at].mapped = mapped;
  windows_[at].draws = draws;
}

void WindowStack::gone(WindowId id) {
  const std::size_t at = find(id);
  if (at == windows_.size()) return;
  windows_[at].mapped = false;
  windows_[at].draws = false;
  windows_[at].gone = true;
}

std::optional<std::vector<PixelRect>> WindowStack::above(WindowId own,
                                                         std::vector<WindowId>* unknown) const {
  const std::size_t at = find(own);
  if (!in_step_ || at == windows_.size() || windows_[at].gone) return std::nullopt;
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
