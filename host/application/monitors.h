#pragma once
// The monitors of the display, in physical pixels of the desktop (origin at
// the primary monitor's top-left corner). Main thread only.

#include <optional>
#include <vector>

#include "host/app.h"

namespace host {

std::vector<Monitor> all_monitors();
// gdk's primary monitor, or the first one when the display names none.
Result<Monitor> primary_monitor();
// The monitor whose whole rectangle holds the point, if any.
std::optional<Monitor> monitor_at(PhysicalPosition point);
// Whether a monitor's rectangle holds the point (left and top edges count,
// right and bottom do not).
bool monitor_contains(const Monitor& monitor, PhysicalPosition point);

Json monitor_json(const Monitor& monitor);

}  // namespace host
