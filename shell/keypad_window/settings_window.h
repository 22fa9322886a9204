#pragma once
// The settings window "settings": created on demand beside the keypad, or
// brought to the front when it is already open. At most one exists.

#include <cstdint>
#include <optional>
#include <string_view>

#include "host/app.h"

namespace shell {

inline constexpr std::string_view kSettingsWindowLabel = "settings";

// The settings window's top-left corner, in logical pixels, beside a keypad
// whose outer rectangle starts at `keypad` (physical pixels) and is
// `keypad_outer_width` physical pixels wide on a monitor of `scale_factor`:
// 360 logical pixels to the keypad's left, or 10 to its right when that would
// start left of the desktop's origin; the top edge level with the keypad's,
// never above 0. No monitor's bounds are looked at.
host::LogicalPosition settings_window_position(host::PhysicalPosition keypad, double scale_factor,
                                               std::uint32_t keypad_outer_width);

// The settings of a new settings window; `position` is left empty when the
// keypad's place cannot be read (the system then picks the place).
host::WindowSettings settings_window_settings(std::optional<host::LogicalPosition> position);

// Shows and focuses the open settings window (errors ignored), or creates one
// beside the keypad. Fails only when the window cannot be created, with the
// host's message.
host::Result<void> open_settings_window(host::App& app);

}  // namespace shell
