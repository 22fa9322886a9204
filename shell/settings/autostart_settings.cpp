/*
 * Reads and writes the start-at-login flag through the shared settings-record helpers, and decides
 * at start whether to write the default or to replay the stored choice onto the login item.
 */
#include "shell/settings/autostart_settings.h"

#include <system_error>

namespace shell {

std::optional<std::filesystem::path> autostart_settings_path(host::Paths& paths) {
  return settings_file_path(paths, kAutostartSettingsFileName);
}

bool load_autostart_enabled(host::Paths& paths) {
  auto values = load_settings_record(paths, kAutostartSettingsFileName, kAutostartSettingsRecord);
  // The record has one Boolean field, so index 0 holds the bool.
  return values ? std::get<bool>((*values)[0]) : true;
}

void save_autostart_settings(host::Paths& paths, bool enabled) {
  save_settings_record(paths, kAutostartSettingsFileName, kAutostartSettingsRecord, {enabled});
}

bool is_first_run(const std::filesystem::path& file) {
  std::error_code error;
  const auto status = std::filesystem::status(file, error);
  return error || !std::filesystem::exists(status);
}

bool apply_stored_autostart_choice(host::Paths& paths, const LoginItem& item) {
  const bool enabled = load_autostart_enabled(paths);
  const auto path = autostart_settings_path(paths);
  if (path && !is_first_run(*path)) {
    if (enabled)
      item.enable();
    else
      item.disable();
    return enabled;
  }
  // A first run: no file, or no settings directory to keep one in (then
  // every start is a first run).
  item.enable();
  // The write happens even if enabling failed, so the next start replays true.
  save_autostart_settings(paths, true);
  return enabled;
}

}  // namespace shell
