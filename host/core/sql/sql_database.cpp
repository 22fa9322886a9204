#include "host/core/sql/sql_database.h"

#include <sqlite3.h>

#include <climits>
#include <optional>
#include <system_error>
#include <utility>

#include "host/core/json_args.h"
#include "host/core/sql/sql_guard.h"
#include "host/core/sql/sql_row_writer.h"
#include "host/core/sql/sql_statement.h"

namespace host {

using Json = nlohmann::json;
namespace fs = std::filesystem;
using sql::bind_values;
using sql::database_error;
using sql::in_quotes;
using sql::RowWriter;
using sql::SqliteHandle;
using sql::Statement;

class SqlDatabases::Connection {
 public:
  Connection(sqlite3* db, const std::atomic<bool>& quitting) : guard_(quitting), db_(db) {}
  sqlite3* db() const { return db_.get(); }
  sql::StatementGuard& guard() { return guard_; }
  std::mutex& mutex() { return mutex_; }

 private:
  std::mutex mutex_;  // serialises every statement run on db_, and guards guard_
  // Before db_: the connection's authorizer and progress handler read it
  // until the connection is closed.
  sql::StatementGuard guard_;
  SqliteHandle db_;
};

struct SqlDatabases::Outcome {
  std::string rows = "[";  // the JSON text of the rows' array, closed by run()
  std::int64_t rows_affected = 0;
  std::int64_t last_insert_id = 0;
};

SqlDatabases::SqlDatabases(std::chrono::milliseconds page_call_time_limit)
    : page_call_time_limit_(page_call_time_limit) {}
SqlDatabases::~SqlDatabases() = default;

Result<std::string> SqlDatabases::database_path(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos)
    return make_error("invalid database URL " + in_quotes(url) + ": expected sqlite:<path>");
  if (url.substr(0, colon) != "sqlite")
    return make_error("unsupported database URL " + in_quotes(url) +
                      ": only the scheme sqlite is served");
  return std::string(url.substr(colon + 1));
}

Result<std::string> SqlDatabases::open(const std::string& url, const fs::path& settings_dir) {
  auto path = database_path(url);
  if (!path) return path.error();

  std::error_code failure;
  fs::create_directories(settings_dir, failure);
  if (failure)
    return make_error("database " + in_quotes(url) + ": cannot create the settings directory " +
                      settings_dir.string() + ": " + failure.message());

  // The first open of a URL in a run takes its migrations; any other open of
  // it waits until they are in before it touches the file, so two opens never
  // set up or migrate a new file at the same time. An open that fails before
  // they are all in (a full disk, a locked file) gives them back, for the one
  // that waited or the next; the steps it applied are recorded and skipped.
  auto steps = migrations_.take(url);
  if (!steps) {
    migrations_.wait_until_migrated(url);
    steps = migrations_.take(url);
  }
  bool migrated = false;
  struct Finished {
    MigrationRegistry& registry;
    const std::string& url;
    std::optional<std::vector<SchemaMigration>>& steps;
    const bool& migrated;
    ~Finished() {
      if (!steps) return;
      if (!migrated) registry.add(url, std::move(*steps));
      registry.finished(url);
    }
  } finished{migrations_, url, steps, migrated};

  // An absolute path replaces the settings directory when joined.
  const fs::path file = settings_dir / fs::path(*path);
  std::error_code probe;
  const bool fresh = !fs::exists(file, probe) && !probe;

  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX;
  if (fresh) flags |= SQLITE_OPEN_CREATE;
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(file.c_str(), &raw, flags, nullptr);
  auto connection = std::make_shared<Connection>(raw, interrupted_);
  if (rc != SQLITE_OK)
    return make_error("database " + in_quotes(url) + ": cannot open " + file.string() + ": " +
                      (raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)));

  // No string or blob may grow past what one answer may carry: SQLite then
  // refuses a huge value (zeroblob, printf, a cast) before it builds it,
  // rather than after gigabytes. The guard's progress handler ends any
  // statement once the program is quitting, the host's own too.
  sqlite3_limit(raw, SQLITE_LIMIT_LENGTH, static_cast<int>(json_args::kMaxPageTextBytes));
  if (auto guarded = sql::guard_connection(raw, connection->guard()); !guarded)
    return make_error("database " + in_quotes(url) + ": " + guarded.error().message);

  // The journal mode is stored in the file, so only a file made here gets
  // WAL; one that already exists keeps whatever mode it has.
  if (fresh) {
    auto wal = sql::exec(url, raw, "PRAGMA journal_mode=WAL");
    if (!wal) return wal.error();
  }

  if (steps) {
    auto applied = sql::migrate(url, raw, *steps);
    if (!applied) return applied.error();
  }
  migrated = true;

  std::lock_guard lock(connections_mutex_);
  connections_.insert_or_assign(url, std::move(connection));
  return url;
}

std::shared_ptr<SqlDatabases::Connection> SqlDatabases::find(const std::string& handle) {
  std::lock_guard lock(connections_mutex_);
  auto found = connections_.find(handle);
  return found == connections_.end() ? nullptr : found->second;
}

Result<SqlDatabases::Outcome> SqlDatabases::run(const std::string& handle, std::string_view query,
                                                const Json& values, bool collect_rows) {
  if (!values.is_array())
    return make_error("database " + in_quotes(handle) + ": the values must be an array");
  if (query.size() > static_cast<std::size_t>(INT_MAX))
    return make_error("database " + in_quotes(handle) + ": the query is too long");
  auto connection = find(handle);
  if (!connection) return make_error("no database is open under the handle " + in_quotes(handle));

  std::lock_guard lock(connection->mutex());
  sqlite3* db = connection->db();
  // Until the call ends, the authorizer and the progress handler treat what
  // runs as the page's.
  sql::StatementGuard& guard = connection->guard();
  guard.page = true;
  guard.ran_too_long = false;
  guard.deadline = std::chrono::steady_clock::now() + page_call_time_limit_;
  struct PageCallEnds {
    sql::StatementGuard& guard;
    ~PageCallEnds() { guard.page = false; }
  } call_ends{guard};
  const auto failed = [&] {
    if (guard.ran_too_long)
      return make_error("database " + in_quotes(handle) + ": " +
                        sql::ran_too_long_text(page_call_time_limit_));
    if (!guard.refusal.empty())
      return make_error("database " + in_quotes(handle) + ": " + guard.refusal);
    return database_error(handle, db);
  };
  const auto changes_before = sqlite3_total_changes64(db);
  Outcome outcome;
  const char* next = query.data();
  const char* const end = query.data() + query.size();
  while (next < end) {
    sqlite3_stmt* raw = nullptr;
    const char* rest = nullptr;
    guard.refusal.clear();
    if (sqlite3_prepare_v2(db, next, static_cast<int>(end - next), &raw, &rest) != SQLITE_OK)
      return failed();
    Statement statement(raw);
    if (rest == next) break;
    next = rest;
    if (!statement) continue;  // only white space or a comment

    auto bound = bind_values(handle, db, statement.get(), values);
    if (!bound) return bound.error();
    std::optional<RowWriter> writer;
    for (;;) {
      const int rc = sqlite3_step(statement.get());
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) return failed();
      if (!collect_rows) continue;
      if (!writer) writer.emplace(statement.get());
      if (outcome.rows.size() > 1) outcome.rows += ',';
      // The text goes to the page whole; one larger than a page may be sent
      // is refused as soon as it would grow past that (the closing bracket
      // counted), and what was written goes.
      if (!writer->append_row(outcome.rows, json_args::kMaxPageTextBytes - 1))
        return sql::rows_too_large(handle);
    }
  }
  outcome.rows += ']';
  outcome.rows_affected = sqlite3_total_changes64(db) - changes_before;
  outcome.last_insert_id = sqlite3_last_insert_rowid(db);
  return outcome;
}

Result<std::string> SqlDatabases::select_text(const std::string& handle, std::string_view query,
                                              const Json& values) {
  auto outcome = run(handle, query, values, true);
  if (!outcome) return outcome.error();
  return std::move(outcome->rows);
}

Result<Json> SqlDatabases::select(const std::string& handle, std::string_view query,
                                  const Json& values) {
  auto text = select_text(handle, query, values);
  if (!text) return text.error();
  Json rows = Json::parse(*text);
  // SQLite's integers are signed: the parser keeps a non-negative one as
  // unsigned, so turn the columns back (a BLOB's bytes stay unsigned).
  for (auto& row : rows)
    for (auto& value : row)
      if (value.is_number_unsigned()) value = static_cast<std::int64_t>(value.get<std::uint64_t>());
  return rows;
}

Result<Json> SqlDatabases::execute(const std::string& handle, std::string_view query,
                                   const Json& values) {
  auto outcome = run(handle, query, values, false);
  if (!outcome) return outcome.error();
  return Json{{"rows_affected", outcome->rows_affected},
              {"last_insert_id", outcome->last_insert_id}};
}

void SqlDatabases::interrupt_all() {
  interrupted_ = true;
  // A connection in the map is open; sqlite3_interrupt may be called from
  // any thread while a statement runs on it.
  std::lock_guard lock(connections_mutex_);
  for (const auto& [handle, connection] : connections_) sqlite3_interrupt(connection->db());
}

Result<void> SqlDatabases::close(const std::string& handle) {
  std::lock_guard lock(connections_mutex_);
  if (connections_.erase(handle) == 0)
    return make_error("no database is open under the handle " + in_quotes(handle));
  return {};
}

}  // namespace host
