/*
 * Supplies the database location, taken from an environment variable when it holds well-formed
 * UTF-8 and from a built-in default otherwise, along with the ordered schema steps the SQL service
 * applies to it.
 */
#include "shell/mood_database.h"

#include <cstdlib>
#include <string_view>

#include "shell/utf8.h"

namespace shell {

std::string database_url() {
  const char* value = std::getenv(kDatabaseUrlVariable);
  if (value && is_well_formed_utf8(value)) return value;
  return kDefaultDatabaseUrl;
}

std::vector<host::SchemaMigration> mood_migrations() {
  using Kind = host::SchemaMigration::Kind;
  // The steps only add; created_at defaults to a UTC timestamp with fractional seconds, and the
  // table itself limits mood to 1 through 5.
  return {
      {1, "create mood_entries table",
       "CREATE TABLE IF NOT EXISTS mood_entries (\n"
       "            id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
       "            mood INTEGER NOT NULL CHECK (mood BETWEEN 1 AND 5),\n"
       "            created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now'))\n"
       "        );",
       Kind::Up},
      {2, "add note column to mood_entries", "ALTER TABLE mood_entries ADD COLUMN note TEXT;",
       Kind::Up},
      {3, "add local_date column to mood_entries",
       "ALTER TABLE mood_entries ADD COLUMN local_date TEXT;", Kind::Up},
  };
}

}  // namespace shell
