#pragma once
// The keypad window "main": where it appears at start (its saved place when a
// monitor still holds that point, else near the primary monitor's
// bottom-right corner), what its events do (a close request hides it, every
// move goes to the position saver) and the show-or-hide toggle of the tray
// and the shortcut. Every failure here is absorbed: the window simply stays
// where it is.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "host/app.h"
#include "shell/settings_file.h"

namespace shell {

inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr std::string_view kWindowStateFileName = "window-state.json";

// The keypad's saved top-left corner, in physical desktop pixels.
struct WindowState {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const WindowState&, const WindowState&) = default;
};

inline constexpr std::array<SettingsField, 2> kWindowStateRecord{{
    {"x", FieldKind::Int32},
    {"y", FieldKind::Int32},
}};

// The settings directory joined with "window-state.json"; nothing when the
// settings directory cannot be named.
std::optional<std::filesystem::path> window_state_path(host::Paths& paths);
host::Result<WindowState> parse_window_state(std::string_view text);
std::string serialize_window_state(const WindowState& state);
// The saved position, or nothing for a missing or unusable file.
std::optional<WindowState> load_window_state(host::Paths& paths);
// Writes the file whole; every error is dropped. No path: nothing happens.
void save_window_position(const std::optional<std::filesystem::path>& file, std::int32_t x,
                          std::int32_t y);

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
// The placement at start: reads "window-state.json" and places the window.
void restore_main_window_position(host::App& app, host::Window& window);

// Hides a visible window; shows and focuses one that is hidden or whose
// visibility cannot be read.
void toggle_window(host::Window& window);
void toggle_main_window(host::App& app);

// The keypad's event handler: a close request is refused and the window
// hidden; each move is queued for the position saver, carrying the file it
// will be written to.
void handle_main_window_event(host::App& app, host::Window& window, const host::WindowEvent& event);

}  // namespace shell
