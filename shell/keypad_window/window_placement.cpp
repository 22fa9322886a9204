/*
 * Picks the keypad's start position: the saved corner is tried first through MonitorQueries, then
 * a spot derived from the primary monitor's size and the window's outer size; each failed query or
 * read leaves the window unmoved.
 */
#include "shell/keypad_window/window_placement.h"

#include <algorithm>
#include <cstdint>

namespace shell {
namespace {

std::int32_t clamp_to_int32(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

}  // namespace

host::PhysicalPosition fallback_window_position(host::PhysicalSize monitor,
                                                host::PhysicalSize window_outer) {
  // Computed in 64 bits so the subtraction cannot overflow; a 1920x1080 monitor and a 300x400
  // window give (1580, 580).
  const std::int64_t x = std::int64_t{monitor.width} - window_outer.width - 40;
  const std::int64_t y = std::int64_t{monitor.height} - window_outer.height - 100;
  return {clamp_to_int32(std::max<std::int64_t>(0, x)),
          clamp_to_int32(std::max<std::int64_t>(0, y))};
}

void place_window(const std::optional<WindowState>& saved, MonitorQueries& monitors,
                  host::Window& window) {
  if (saved) {
    const host::PhysicalPosition corner{saved->x, saved->y};
    auto monitor = monitors.monitor_from_point(corner);
    // Both a query error and an empty result fall through to the fallback.
    if (monitor && monitor.value()) {
      static_cast<void>(window.set_position(corner));
      return;
    }
  }
  auto primary = monitors.primary_monitor();
  if (!primary) return;
  auto outer = window.outer_size();
  if (!outer) return;
  static_cast<void>(window.set_position(fallback_window_position(primary->size, outer.value())));
}

}  // namespace shell
