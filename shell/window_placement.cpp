/*
 * Stores, restores and applies the keypad window's top-left corner, kept as a two-field settings
 * record in its own file. restore_main_window_position loads it and lets place_window check it
 * against the monitors; handle_main_window_event hands each move to the saver thread's queue and
 * turns close requests into hiding.
 */
#include "shell/window_placement.h"

#include <algorithm>

#include "shell/window_state_saver.h"

namespace shell {
namespace {

class AppMonitors : public MonitorQueries {
 public:
  explicit AppMonitors(host::App& app) : app_(app) {}
  host::Result<std::optional<host::Monitor>> monitor_from_point(
      host::PhysicalPosition point) override {
    return app_.monitor_from_point(point);
  }
  host::Result<host::Monitor> primary_monitor() override { return app_.primary_monitor(); }

 private:
  host::App& app_;
};

// Field 0 is x and field 1 is y, the order serialize_window_state writes them in.
WindowState window_state_from(const FieldValues& values) {
  return WindowState{std::get<std::int32_t>(values[0]), std::get<std::int32_t>(values[1])};
}

std::int32_t clamp_to_int32(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

}  // namespace

std::optional<std::filesystem::path> window_state_path(host::Paths& paths) {
  return settings_file_path(paths, kWindowStateFileName);
}

host::Result<WindowState> parse_window_state(std::string_view text) {
  auto values = parse_settings_record(text, kWindowStateRecord);
  if (!values) return values.error();
  return window_state_from(values.value());
}

std::string serialize_window_state(const WindowState& state) {
  return serialize_settings_record(kWindowStateRecord, {state.x, state.y});
}

std::optional<WindowState> load_window_state(host::Paths& paths) {
  auto values = load_settings_record(paths, kWindowStateFileName, kWindowStateRecord);
  if (!values) return std::nullopt;
  return window_state_from(*values);
}

void save_window_position(const std::optional<std::filesystem::path>& file, std::int32_t x,
                          std::int32_t y) {
  if (!file) return;
  static_cast<void>(write_settings_file(*file, serialize_window_state({x, y})));
}

// Puts the window 40 pixels from the right and 100 from the bottom of the monitor: a 1920 x 1080
// monitor and a 300 x 400 window give (1580, 580). Computed in 64 bits and floored at 0, so a
// window larger than the monitor lands at its edge instead of overflowing.
host::PhysicalPosition fallback_window_position(host::PhysicalSize monitor,
                                                host::PhysicalSize window_outer) {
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
    // A saved corner is used only when some monitor contains it; a failed query or a corner off
    // every monitor falls through to the primary monitor.
    if (monitor && monitor.value()) {
      static_cast<void>(window.set_position(corner));
      return;
    }
  }
  auto primary = monitors.primary_monitor();
  // If the primary monitor or the window size is unknown, the window keeps the position it already
  // has.
  if (!primary) return;
  auto outer = window.outer_size();
  if (!outer) return;
  static_cast<void>(window.set_position(fallback_window_position(primary->size, outer.value())));
}

void restore_main_window_position(host::App& app, host::Window& window) {
  AppMonitors monitors(app);
  place_window(load_window_state(app.paths()), monitors, window);
}

void toggle_window(host::Window& window) {
  auto visible = window.is_visible();
  // A failed visibility query counts as hidden, so the window is then shown and focused.
  if (visible && visible.value()) {
    static_cast<void>(window.hide());
    return;
  }
  static_cast<void>(window.show());
  static_cast<void>(window.set_focus());
}

void toggle_main_window(host::App& app) {
  if (auto window = app.find_window(kMainWindowLabel)) toggle_window(*window);
}

void handle_main_window_event(host::App& app, host::Window& window,
                              const host::WindowEvent& event) {
  switch (event.kind) {
    case host::WindowEvent::Kind::CloseRequested:
      // Closing only hides the keypad, so the window and its state live on until the program
      // exits.
      event.prevent_close();
      static_cast<void>(window.hide());
      break;
    case host::WindowEvent::Kind::Moved:
      // Moves are dropped while no saver is running; otherwise each position goes out with the
      // settings file path, looked up anew for every move.
      if (const PositionSender* sender = window_state_sender())
        sender->send(
            PositionUpdate{window_state_path(app.paths()), event.position.x, event.position.y});
      break;
    default:
      break;
  }
}

}  // namespace shell
