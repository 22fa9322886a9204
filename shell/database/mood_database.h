#pragma once
// Where the mood database lives and the steps that build its table
// `mood_entries`. The shell never reads or writes a row itself: the page does,
// through the host's SQL service, whose first open of the URL migrates.

#include <string>
#include <vector>

#include "host/core/sql/sql_migrations.h"

namespace shell {

// The environment variable that replaces the database URL.
inline constexpr const char* kDatabaseUrlVariable = "TOVALI_DB_URL";
inline constexpr const char* kDefaultDatabaseUrl = "sqlite:moods.db";

// TOVALI_DB_URL when it is set and well-formed UTF-8, taken unchanged (even
// when empty); otherwise "sqlite:moods.db".
std::string database_url();

// The three steps of `mood_entries`, in order. Their SQL texts are fixed byte
// for byte: each database records their digests and refuses to open when a
// text no longer matches.
std::vector<host::SchemaMigration> mood_migrations();

}  // namespace shell
