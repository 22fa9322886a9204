/*
 * Builds a fresh list of service objects for the builder; each call makes new instances, and only
 * the SQL service is configured, with the one database URL and its schema steps.
 */
#include "shell/program_services.h"

#include "host/services/autostart_service.h"
#include "host/services/dialog_service.h"
#include "host/services/fs_service.h"
#include "host/services/notification_service.h"
#include "host/services/shortcut_service.h"
#include "host/services/sql_service.h"
#include "shell/database/mood_database.h"

namespace shell {

std::vector<std::unique_ptr<host::Service>> program_services(const std::string& database_url) {
  std::vector<std::unique_ptr<host::Service>> services;
  // One database is registered: the given URL paired with the mood schema steps.
  services.push_back(std::make_unique<host::SqlService>(
      host::SqlService::Databases{{database_url, mood_migrations()}}));
  services.push_back(std::make_unique<host::GlobalShortcutService>());
  services.push_back(std::make_unique<host::NotificationService>());
  services.push_back(std::make_unique<host::DialogService>());
  services.push_back(std::make_unique<host::FsService>());
  // The login item starts the program with no arguments.
  services.push_back(std::make_unique<host::AutostartService>());
  return services;
}

}  // namespace shell
