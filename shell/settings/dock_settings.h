#pragma once
// "dock-settings.json": the Dock choice of the Apple desktop on disk,
// {"enabled":true} or {"enabled":false}. Only set_dock_enabled writes it,
// nothing reads it, and on this desktop nothing registers DockState, so it is
// never written here.

#include <array>
#include <string_view>

#include "host/app.h"
#include "shell/settings/settings_file.h"

namespace shell {

inline constexpr std::string_view kDockSettingsFileName = "dock-settings.json";

inline constexpr std::array<SettingsField, 1> kDockSettingsRecord{{
    {"enabled", FieldKind::Boolean},
}};

// Writes the whole file; every error is dropped.
void save_dock_settings(host::Paths& paths, bool enabled);

}  // namespace shell
