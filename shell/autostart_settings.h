#pragma once
// "autostart-settings.json": the start-at-login choice on disk,
// {"enabled":true} or {"enabled":false}.

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "host/app.h"
#include "shell/settings_file.h"

namespace shell {

inline constexpr std::string_view kAutostartSettingsFileName = "autostart-settings.json";

inline constexpr std::array<SettingsField, 1> kAutostartSettingsRecord{{
    {"enabled", FieldKind::Boolean},
}};

// The stored choice, or true for a missing or unusable file.
bool load_autostart_enabled(host::Paths& paths);
// Writes the whole file; every error is dropped.
void save_autostart_settings(host::Paths& paths, bool enabled);

}  // namespace shell
