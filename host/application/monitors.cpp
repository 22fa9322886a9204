/*
 * Reads the monitors of GDK's default display and turns each into a Monitor through describe,
 * which multiplies GDK's geometry by the monitor's scale factor to give physical pixels.
 * all_monitors and monitor_at go through them in the display's order, primary_monitor falls back
 * to monitor 0, and monitor_json serialises one.
 */
#include "host/application/monitors.h"

#include <gdk/gdk.h>

namespace host {

namespace {

Monitor describe(GdkMonitor* monitor) {
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);  // the whole monitor, not the work area
  // A scale below 1 is treated as 1, so the geometry never shrinks to zero. For example, a
  // 1920x1080 area at (100, 0) with scale 2 becomes 3840x2160 at (200, 0).
  const int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
  Monitor result;
  if (const char* model = gdk_monitor_get_model(monitor)) result.name = model;
  result.position = {area.x * scale, area.y * scale};
  // A negative width or height becomes 0 before the unsigned conversion.
  result.size = {static_cast<std::uint32_t>(std::max(0, area.width)) * scale,
                 static_cast<std::uint32_t>(std::max(0, area.height)) * scale};
  result.scale_factor = scale;
  return result;
}

}  // namespace

std::vector<Monitor> all_monitors() {
  std::vector<Monitor> monitors;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return monitors;
  const int count = gdk_display_get_n_monitors(display);
  for (int index = 0; index < count; ++index)
    if (GdkMonitor* monitor = gdk_display_get_monitor(display, index))
      monitors.push_back(describe(monitor));
  return monitors;
}

Result<Monitor> primary_monitor() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return make_error("no display is open");
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0)
    monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return make_error("the display has no monitor");
  return describe(monitor);
}

bool monitor_contains(const Monitor& monitor, PhysicalPosition point) {
  const std::int64_t left = monitor.position.x;
  const std::int64_t top = monitor.position.y;
  // The edges are widened to 64 bits so that position plus size cannot overflow int32.
  return point.x >= left && point.y >= top && point.x < left + std::int64_t{monitor.size.width} &&
         point.y < top + std::int64_t{monitor.size.height};
}

std::optional<Monitor> monitor_at(PhysicalPosition point) {
  // Where monitors overlap, the first one in GDK's order that holds the point wins.
  for (const auto& monitor : all_monitors())
    if (monitor_contains(monitor, point)) return monitor;
  return std::nullopt;
}

Json monitor_json(const Monitor& monitor) {
  return {{"name", monitor.name},
          {"position", {{"x", monitor.position.x}, {"y", monitor.position.y}}},
          {"size", {{"width", monitor.size.width}, {"height", monitor.size.height}}},
          {"scale_factor", monitor.scale_factor}};
}

}  // namespace host
