#pragma once
// Whether the windows stacked above one window hide all of it, from their
// rectangles alone: the X server's own visibility reports cannot tell for a
// window it redirects, which it does by itself for every transparent one.

#include <vector>

#include "host/core/pixel_rect.h"

namespace host {

// True when the union of `above` holds every pixel of `target`: windows'
// rectangles on the screen, borders included, in physical pixels. An empty
// target is hidden by anything; empty rectangles above hide nothing.
bool hidden_by(const PixelRect& target, const std::vector<PixelRect>& above);

}  // namespace host
