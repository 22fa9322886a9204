/*
 * Keeps the autostart choice as a one-field settings record in the settings directory; loading
 * reads the file through that record layout, and saving serializes the same layout and writes the
 * file whole.
 */
#include "src/autostart_settings.h"

namespace shell {

std::optional<std::filesystem::path> autostart_settings_path(host::Paths& paths) {
  auto folder = paths.settings_dir();
  if (!folder) return std::nullopt;
  return folder.value() / kAutostartSettingsFileName;
}

bool load_autostart_enabled(host::Paths& paths) {
  auto file = autostart_settings_path(paths);
  // A missing settings directory and an unreadable record both count as enabled.
  if (!file) return true;
  auto values = read_settings_record(*file, kAutostartSettingsRecord);
  if (!values) return true;
  return std::get<bool>(values.value()[0]);
}

void save_autostart_settings(host::Paths& paths, bool enabled) {
  auto file = autostart_settings_path(paths);
  if (!file) return;
  static_cast<void>(write_settings_file(*file, serialize_settings_record(kAutostartSettingsRecord, {enabled})));
}

}  // namespace shell
