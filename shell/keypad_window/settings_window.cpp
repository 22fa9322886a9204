/*
 * Opens the settings window, reusing one already open; for a new one, the keypad's physical
 * corner, scale and outer width are read and turned into a logical spot beside it, which goes into
 * the window settings handed to the host.
 */
#include "shell/keypad_window/settings_window.h"

#include "shell/keypad_window/main_window.h"

namespace shell {
namespace {

// Where the keypad is; nothing when it is missing or any read fails.
std::optional<host::LogicalPosition> position_beside_keypad(host::App& app) {
  auto keypad = find_main_window(app);
  if (!keypad) return std::nullopt;
  auto position = keypad->outer_position();
  auto scale = keypad->scale_factor();
  auto size = keypad->outer_size();
  // Any failed read yields no position at all, never a partly computed one.
  if (!position || !scale || !size) return std::nullopt;
  return settings_window_position(position.value(), scale.value(), size->width);
}

}  // namespace

host::LogicalPosition settings_window_position(host::PhysicalPosition keypad, double scale_factor,
                                               std::uint32_t keypad_outer_width) {
  // Physical pixels become logical by dividing by the scale: a keypad at (200, 100), 800 wide, at
  // scale 2, gives left 100 and x = -260, so the window goes to the right at 100 + 400 + 10 = 510,
  // with y = 50.
  const double left = keypad.x / scale_factor;
  double x = left - 360;
  if (x < 0) x = left + keypad_outer_width / scale_factor + 10;
  const double top = keypad.y / scale_factor;
  const double y = top > 0 ? top : 0;
  return {x, y};
}

host::WindowSettings settings_window_settings(std::optional<host::LogicalPosition> position) {
  host::WindowSettings settings;
  settings.label = std::string(kSettingsWindowLabel);
  settings.page = "index.html";
  settings.title = "Tovali Mood Tracker Settings";
  settings.inner_size = {340, 300};
  settings.min_inner_size = host::LogicalSize{320, 180};
  settings.resizable = true;
  settings.decorations = true;
  settings.transparent = false;
  settings.visible = true;
  settings.focused = true;
  settings.position = position;
  return settings;
}

host::Result<void> open_settings_window(host::App& app) {
  if (auto existing = app.find_window(kSettingsWindowLabel)) {
    // The show and focus results are discarded, and success is reported regardless.
    static_cast<void>(existing->show());
    static_cast<void>(existing->set_focus());
    return {};
  }
  auto created = app.create_window(settings_window_settings(position_beside_keypad(app)));
  if (!created) return created.error();
  return {};
}

}  // namespace shell
