/*
 * Reads and writes the start-at-login flag as a one-field settings record, and treats a record
 * that cannot be loaded as enabled.
 */
#include "shell/autostart_settings.h"

namespace shell {

bool load_autostart_enabled(host::Paths& paths) {
  auto values = load_settings_record(paths, kAutostartSettingsFileName, kAutostartSettingsRecord);
  return values ? std::get<bool>((*values)[0]) : true;
}

void save_autostart_settings(host::Paths& paths, bool enabled) {
  save_settings_record(paths, kAutostartSettingsFileName, kAutostartSettingsRecord, {enabled});
}

}  // namespace shell
