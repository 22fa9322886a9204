#pragma once
// The schema migrations registered for databases: the steps, the registry
// that hands each URL's list to the first open of that URL in a run, and the
// migration that applies a list to a connection.
//
// Threads: every method of MigrationRegistry may be called from any thread;
// its mutex_ guards the registered lists and the URLs being migrated.

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/result.h"

struct sqlite3;

namespace host {

// One step of a database's schema.
struct SchemaMigration {
  enum class Kind { Up, Down };

  std::int64_t version = 0;  // order and identity of the step
  std::string description;   // copied into the record of applied steps
  std::string sql;           // run as one script; may hold several statements
  Kind kind = Kind::Up;      // only Up steps are applied
};

// The SHA-384 digest (48 bytes) of a step's SQL text, as recorded for it.
std::vector<std::uint8_t> migration_checksum(std::string_view sql);

// The name of the table in which each database records its applied steps.
inline constexpr std::string_view kMigrationRecordTable = "_schema_migrations";

// Migration lists keyed by the exact URL text they were registered under.
class MigrationRegistry {
 public:
  // Registering again under the same text replaces the earlier list.
  void add(std::string url, std::vector<SchemaMigration> steps);
  // Removes and returns the list of `url`, so that only the first open of a
  // URL in a run migrates; nothing when none is (still) registered. The
  // taker applies the list and then calls finished(url).
  std::optional<std::vector<SchemaMigration>> take(const std::string& url);
  void finished(const std::string& url);
  // Returns once no list taken for `url` is still being applied, so a second
  // open of a URL never answers before the first one's steps are in.
  void wait_until_migrated(const std::string& url);

 private:
  std::mutex mutex_;  // guards lists_ and migrating_
  std::condition_variable migrated_;
  std::map<std::string, std::vector<SchemaMigration>> lists_;
  std::set<std::string> migrating_;  // URLs whose taken list is being applied
};

namespace sql {

// Brings the connection's schema to `steps`. It validates every recorded
// step first (no row marked failed, no version the list lacks, every checksum
// matching), so a refused database is left as it was; then each unrecorded Up
// step runs in a transaction of its own together with its record row.
// execution_time is recorded after the commit, in nanoseconds of the steady
// clock from BEGIN to COMMIT.
Result<void> migrate(std::string_view url, sqlite3* db, const std::vector<SchemaMigration>& steps);

}  // namespace sql

}  // namespace host
