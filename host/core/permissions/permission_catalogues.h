#pragma once
// The host services' own descriptions of their page operations: one
// catalogue per service, and "core", which gathers the default sets of the
// nine services built into the host.

#include <vector>

#include "host/core/permissions/permissions.h"

namespace host {

inline constexpr std::string_view kCoreCatalogue = "core";

// The 18 catalogues: autostart, dialog, fs, global_shortcut, notification,
// process, sql, updater; app, event, image, menu, path, resource, tray,
// webview, window; core.
std::vector<PermissionCatalogue> host_permission_catalogues();

}  // namespace host
