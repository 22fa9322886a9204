#pragma once
// Where the keypad appears at start: its saved corner when a monitor still
// holds that point, else near the primary monitor's bottom-right corner.
// Every failure here is absorbed: the window simply stays where it is.

#include <optional>

#include "host/app.h"
#include "shell/settings/window_state.h"

namespace shell {

// The place near the bottom-right corner of the primary monitor:
// (max(0, W - w - 40), max(0, H - h - 100)) from the monitor's whole size and
// the window's outer size, both in physical pixels.
host::PhysicalPosition fallback_window_position(host::PhysicalSize monitor,
                                                host::PhysicalSize window_outer);

// The monitor questions the placement asks.
class MonitorQueries {
 public:
  virtual ~MonitorQueries() = default;
  virtual host::Result<std::optional<host::Monitor>> monitor_from_point(
      host::PhysicalPosition point) = 0;
  virtual host::Result<host::Monitor> primary_monitor() = 0;
};

// Places the window at `saved` when a monitor holds that point (only the
// top-left corner is tested), else at the fallback place; with no primary
// monitor or no outer size the window is not moved.
void place_window(const std::optional<WindowState>& saved, MonitorQueries& monitors,
                  host::Window& window);

}  // namespace shell
