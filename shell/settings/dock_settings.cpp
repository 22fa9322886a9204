/*
 * Writes the Dock flag through the shared single-record settings helper.
 */
#include "shell/settings/dock_settings.h"

namespace shell {

void save_dock_settings(host::Paths& paths, bool enabled) {
  save_settings_record(paths, kDockSettingsFileName, kDockSettingsRecord, {enabled});
}

}  // namespace shell
