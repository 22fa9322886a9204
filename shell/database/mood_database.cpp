/*
 * Supplies the database URL that the page connects with, and the ordered migrations that build
 * mood_entries, each step's SQL copied from bytes embedded at build time.
 */
#include "shell/database/mood_database.h"

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "shell/utf8.h"

namespace shell {

// The texts are embedded at build time from schema/*.sql.
std::span<const std::uint8_t> schema_step_1_sql();
std::span<const std::uint8_t> schema_step_2_sql();
std::span<const std::uint8_t> schema_step_3_sql();

namespace {
std::string text_of(std::span<const std::uint8_t> bytes) {
  return std::string(bytes.begin(), bytes.end());
}
}  // namespace

std::string database_url() {
  const char* value = std::getenv(kDatabaseUrlVariable);
  // A variable that is set but is not valid UTF-8 is ignored, and the default is used in its
  // place.
  if (value && is_well_formed_utf8(value)) return value;
  return kDefaultDatabaseUrl;
}

std::vector<host::SchemaMigration> mood_migrations() {
  using Kind = host::SchemaMigration::Kind;
  return {
      {1, "create mood_entries table", text_of(schema_step_1_sql()), Kind::Up},
      {2, "add note column to mood_entries", text_of(schema_step_2_sql()), Kind::Up},
      {3, "add local_date column to mood_entries", text_of(schema_step_3_sql()), Kind::Up},
  };
}

}  // namespace shell
