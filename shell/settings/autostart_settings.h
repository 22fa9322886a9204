#pragma once
// "autostart-settings.json": the start-at-login choice on disk,
// {"enabled":true} or {"enabled":false}.

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "host/app.h"
#include "shell/settings/settings_file.h"

namespace shell {

inline constexpr std::string_view kAutostartSettingsFileName = "autostart-settings.json";

inline constexpr std::array<SettingsField, 1> kAutostartSettingsRecord{{
    {"enabled", FieldKind::Boolean},
}};

// The settings directory joined with the file's name; nothing without one.
std::optional<std::filesystem::path> autostart_settings_path(host::Paths& paths);
// The stored choice, or true for a missing or unusable file.
bool load_autostart_enabled(host::Paths& paths);
// Writes the whole file; every error is dropped.
void save_autostart_settings(host::Paths& paths, bool enabled);

// True when the file's metadata cannot be read: it is missing, or cannot be
// looked at. The file's absence is the only first-run marker there is.
bool is_first_run(const std::filesystem::path& file);

// The login item as the program switches it; results are not looked at.
struct LoginItem {
  std::function<void()> enable;
  std::function<void()> disable;
};

// The start-up rule: on a first run the login item is enabled and the choice
// {"enabled":true} written; on every other start the stored choice is pressed
// onto the login item (enabled or disabled), and nothing is written. Returns
// the flag that AutostartState starts with.
bool apply_stored_autostart_choice(host::Paths& paths, const LoginItem& item);

}  // namespace shell
