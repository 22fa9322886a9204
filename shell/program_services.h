#pragma once
// The host services the program registers beside the built-in ones
// (host::builtin_services()), kept in one place: shell/main.cpp and setup
// register them from here, and the permission tests read the same lists
// against the catalogues, so a service left out is left out of both.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/app.h"
#include "host/core/permissions/operation_names.h"
#include "host/services/updater_service.h"

namespace shell {

// Handed to the builder, in this order: sql (with the mood database's steps
// for `database_url`), global_shortcut, notification, dialog, fs, autostart.
// Process control (exit and relaunch) is built into the host.
std::vector<std::unique_ptr<host::Service>> program_services(const std::string& database_url);

// A service that setup adds once the event loop runs, because it reads what
// only the built application holds: the name it answers to and the call
// that adds it.
struct SetupService {
  std::string_view name;
  host::Result<void> (*add)(host::App& app);
};

// The updater reads its settings from the application's context.
inline constexpr SetupService kServicesAddedInSetup[]{
    {host::service_names::kUpdater, host::register_updater},
};

}  // namespace shell
