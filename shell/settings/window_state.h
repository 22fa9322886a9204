#pragma once
// "window-state.json": the keypad's saved top-left corner on disk, members `x`
// then `y`, e.g. {"x":1530,"y":670}. Only the position saver writes it and
// only the placement at start reads it.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "host/app.h"
#include "shell/settings/settings_file.h"

namespace shell {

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

}  // namespace shell
