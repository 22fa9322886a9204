/*
 * Maps the window-state record to and from WindowState by passing kWindowStateRecord to the shared
 * settings reader and writer, which do all checking and file work.
 */
#include "shell/settings/window_state.h"

namespace shell {
namespace {

// The record reader has already checked two Int32 values in record order, so neither std::get can
// throw.
WindowState window_state_from(const FieldValues& values) {
  return WindowState{std::get<std::int32_t>(values[0]), std::get<std::int32_t>(values[1])};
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

// Takes an already joined path, such as window_state_path returns, instead of Paths.
void save_window_position(const std::optional<std::filesystem::path>& file, std::int32_t x,
                          std::int32_t y) {
  if (!file) return;
  static_cast<void>(write_settings_file(*file, serialize_window_state({x, y})));
}

}  // namespace shell
