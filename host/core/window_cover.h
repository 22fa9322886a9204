#pragma once
// Whether the windows stacked above one window hide all of it, from their
// rectangles alone: the X server's own visibility reports cannot tell for a
// window it redirects, which it does by itself for every transparent one.

#include <vector>

namespace host {

// A window's rectangle on the screen, border included (physical pixels).
struct ScreenRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

// True when the union of `above` holds every pixel of `target`. An empty
// target is hidden by anything; empty rectangles above hide nothing.
bool hidden_by(const ScreenRect& target, const std::vector<ScreenRect>& above);

}  // namespace host
