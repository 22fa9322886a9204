/*
 * Applies a database's registered schema steps and keeps the registry that hands each URL's list
 * out. migrate creates the record table when missing, reads the recorded steps through
 * read_record, checks that every recorded version is still listed and that every recorded Up
 * step's checksum still matches, and only then runs each unrecorded Up step through apply_step.
 * migration_checksum hashes a step's SQL with SHA-384 through OpenSSL's EVP interface.
 * MigrationRegistry hands a URL's list out once through take and marks the URL as migrating until
 * finished is called. wait_until_migrated blocks other openers of that URL on the condition
 * variable until then.
 */
#include "host/core/sql/sql_migrations.h"

#include <openssl/evp.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <utility>

#include "host/core/sql/sql_statement.h"

namespace host {

namespace sql {

namespace {

// One row of the record table: its version and the checksum stored for it.
struct RecordedStep {
  std::int64_t version = 0;
  std::vector<std::uint8_t> checksum;
};

// Refuses the database at the first row whose success is false, naming the lowest such version.
// Otherwise it answers every recorded row in version order.
Result<std::vector<RecordedStep>> read_record(std::string_view url, sqlite3* db) {
  const std::string table(kMigrationRecordTable);
  auto failed =
      prepare(url, db, "SELECT version FROM " + table + " WHERE NOT success ORDER BY version");
  if (!failed) return failed.error();
  switch (sqlite3_step(failed->get())) {
    case SQLITE_ROW:
      return make_error("database " + in_quotes(url) + ": migration " +
                        std::to_string(sqlite3_column_int64(failed->get(), 0)) +
                        " is recorded as failed");
    case SQLITE_DONE:
      break;
    default:
      return database_error(url, db);
  }

  auto listed = prepare(url, db, "SELECT version, checksum FROM " + table + " ORDER BY version");
  if (!listed) return listed.error();
  std::vector<RecordedStep> recorded;
  for (;;) {
    const int rc = sqlite3_step(listed->get());
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) return database_error(url, db);
    RecordedStep step;
    step.version = sqlite3_column_int64(listed->get(), 0);
    // sqlite3_column_blob is called before sqlite3_column_bytes, the order SQLite asks for. An
    // empty blob gives a null pointer with zero bytes, so assign copies nothing.
    const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(listed->get(), 1));
    step.checksum.assign(bytes, bytes + sqlite3_column_bytes(listed->get(), 1));
    recorded.push_back(std::move(step));
  }
  return recorded;
}

// Runs one step and writes its record row in a single transaction, so a
// failing step leaves neither its changes nor a record behind.
Result<void> apply_step(std::string_view url, sqlite3* db, const SchemaMigration& step,
                        const std::vector<std::uint8_t>& checksum) {
  const std::string table(kMigrationRecordTable);
  const auto name_step = [&] {
    return "database " + in_quotes(url) + ": migration " + std::to_string(step.version) + " (" +
           step.description + ") failed: ";
  };
  // The message is read before roll_back, since the rollback can replace the connection's error
  // text.
  const auto fail = [&]() -> Error {
    Error error = make_error(name_step() + sqlite3_errmsg(db));
    roll_back(db);
    return error;
  };

  const auto started = std::chrono::steady_clock::now();
  if (sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) return fail();
  if (sqlite3_exec(db, step.sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) return fail();

  auto insert = prepare(url, db,
                        "INSERT INTO " + table +
                            " (version, description, success, checksum, execution_time)"
                            " VALUES (?1, ?2, 1, ?3, -1)");
  if (!insert) {
    roll_back(db);
    return insert.error();
  }
  sqlite3_bind_int64(insert->get(), 1, step.version);
  sqlite3_bind_text64(insert->get(), 2, step.description.data(), step.description.size(),
                      SQLITE_TRANSIENT, SQLITE_UTF8);
  sqlite3_bind_blob64(insert->get(), 3, checksum.data(), checksum.size(), SQLITE_TRANSIENT);
  if (sqlite3_step(insert->get()) != SQLITE_DONE) return fail();
  insert->reset();

  // Only after this commit are the step and its record both in. A failure of the timing update
  // below is still reported, but the step stays applied.
  if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) return fail();
  const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::steady_clock::now() - started);

  // This update runs outside the step's transaction, so the measured time covers BEGIN to COMMIT
  // only.
  auto timing = prepare(url, db, "UPDATE " + table + " SET execution_time = ?1 WHERE version = ?2");
  if (!timing) return timing.error();
  sqlite3_bind_int64(timing->get(), 1, static_cast<std::int64_t>(elapsed.count()));
  sqlite3_bind_int64(timing->get(), 2, step.version);
  if (sqlite3_step(timing->get()) != SQLITE_DONE) return database_error(url, db);
  return {};
}

}  // namespace

Result<void> migrate(std::string_view url, sqlite3* db, const std::vector<SchemaMigration>& steps) {
  auto created = exec(url, db,
                      "CREATE TABLE IF NOT EXISTS " + std::string(kMigrationRecordTable) +
                          " (version BIGINT PRIMARY KEY, description TEXT NOT NULL,"
                          " installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,"
                          " success BOOLEAN NOT NULL, checksum BLOB NOT NULL,"
                          " execution_time BIGINT NOT NULL)");
  if (!created) return created;

  // Any row marked failed stops here, before the list is compared at all.
  auto recorded = read_record(url, db);
  if (!recorded) return recorded.error();

  // Every recorded step is checked before any new one runs, so a database
  // that is refused is left exactly as it was found.
  for (const auto& applied : *recorded) {
    const bool listed = std::any_of(steps.begin(), steps.end(), [&](const SchemaMigration& step) {
      return step.version == applied.version;
    });
    if (!listed)
      return make_error("database " + in_quotes(url) + ": migration " +
                        std::to_string(applied.version) +
                        " was applied but is missing from the migration list");
  }
  // Linear lookup over the recorded rows. A null answer means the version was never applied, and
  // that is what makes a step new below.
  const auto recorded_checksum = [&](std::int64_t version) -> const std::vector<std::uint8_t>* {
    for (const auto& applied : *recorded)
      if (applied.version == version) return &applied.checksum;
    return nullptr;
  };
  for (const auto& step : steps) {
    // Down steps are never checked and never run.
    if (step.kind != SchemaMigration::Kind::Up) continue;
    const auto* checksum = recorded_checksum(step.version);
    // If version 2 was applied from one SQL text and the list now holds another, the digests
    // differ. The database is then refused before any later step runs.
    if (checksum && *checksum != migration_checksum(step.sql))
      return make_error("database " + in_quotes(url) + ": migration " +
                        std::to_string(step.version) +
                        " was changed after it was applied (its checksum differs)");
  }

  // Steps run in the order the list gives them, not sorted by version. The first step that fails
  // stops the rest, while the steps already committed stay in.
  for (const auto& step : steps) {
    if (step.kind != SchemaMigration::Kind::Up || recorded_checksum(step.version)) continue;
    auto applied = apply_step(url, db, step, migration_checksum(step.sql));
    if (!applied) return applied;
  }
  return {};
}

}  // namespace sql

std::vector<std::uint8_t> migration_checksum(std::string_view sql) {
  // The buffer is sized for the largest digest and cut to the size the call reports, 48 bytes for
  // SHA-384. A failed digest answers an empty vector.
  std::vector<std::uint8_t> digest(EVP_MAX_MD_SIZE);
  unsigned int size = 0;
  if (EVP_Digest(sql.data(), sql.size(), digest.data(), &size, EVP_sha384(), nullptr) != 1)
    return {};
  digest.resize(size);
  return digest;
}

void MigrationRegistry::add(std::string url, std::vector<SchemaMigration> steps) {
  std::lock_guard lock(mutex_);
  lists_.insert_or_assign(std::move(url), std::move(steps));
}

std::optional<std::vector<SchemaMigration>> MigrationRegistry::take(const std::string& url) {
  std::lock_guard lock(mutex_);
  auto found = lists_.find(url);
  if (found == lists_.end()) return std::nullopt;
  auto steps = std::move(found->second);
  lists_.erase(found);
  // The list leaves lists_ and the URL enters migrating_ under one lock. Another opener therefore
  // either takes the list itself or finds the URL migrating and waits.
  migrating_.insert(url);
  return steps;
}

void MigrationRegistry::finished(const std::string& url) {
  {
    std::lock_guard lock(mutex_);
    migrating_.erase(url);
  }
  // Notified after the lock is released. Each waiter rechecks migrating_ for its own URL.
  migrated_.notify_all();
}

void MigrationRegistry::wait_until_migrated(const std::string& url) {
  std::unique_lock lock(mutex_);
  // The predicate is rechecked on every wake-up, and it returns at once for a URL that was never
  // taken.
  migrated_.wait(lock, [&] { return !migrating_.contains(url); });
}

}  // namespace host
