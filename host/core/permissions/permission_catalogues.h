#pragma once
// The host services' own descriptions of their page operations: one
// catalogue per service, and "core", which gathers the default sets of nine
// of them (app, event, image, menu, path, resource, tray, webview, window).
// That is not the list of services the host builds in: process is built in
// and stays outside core, while image, menu and resource are described for
// pages that ask for them and served by no service here.

#include <vector>

#include "host/core/permissions/permissions.h"

namespace host {

inline constexpr std::string_view kCoreCatalogue = "core";

// The 18 catalogues: autostart, dialog, fs, global_shortcut, notification,
// process, sql, updater; then the nine whose defaults make up core; core
// last.
std::vector<PermissionCatalogue> host_permission_catalogues();

}  // namespace host
