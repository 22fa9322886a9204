#include "host/core/sql/sql_database.h"

#include <openssl/evp.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <map>
#include <optional>
#include <system_error>
#include <utility>

#include "host/core/json_args.h"

namespace host {

using Json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

struct SqliteCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using SqliteHandle = std::unique_ptr<sqlite3, SqliteCloser>;

struct StatementFinalizer {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// A URL or a handle comes from the page: only a short, escaped part of it
// goes into an error text.
std::string in_quotes(std::string_view text) { return json_args::quoted(text); }

// The most bytes any one answer may hold, as its error texts name it.
std::string answer_bound() {
  return std::to_string(json_args::kMaxPageTextBytes) + " bytes (32 MiB)";
}

Error rows_too_large(std::string_view url) {
  return make_error("database " + in_quotes(url) + ": the rows are larger than " + answer_bound());
}

// SQLite's own texts for the two refusals set at open say neither the bound
// nor what is refused, so those two are told in full.
Error database_error(std::string_view url, sqlite3* db) {
  switch (sqlite3_errcode(db)) {
    case SQLITE_TOOBIG:
      return make_error("database " + in_quotes(url) +
                        ": string or blob too big: no value may be larger than " + answer_bound());
    case SQLITE_AUTH:
      return make_error("database " + in_quotes(url) +
                        ": ATTACH, DETACH and VACUUM are refused: statements reach only the "
                        "database that was opened");
    default:
      return make_error("database " + in_quotes(url) + ": " + sqlite3_errmsg(db));
  }
}

// Every statement of a connection passes here when it is prepared, and the
// ATTACH that VACUUM runs inside when it is stepped: a page's SQL would
// otherwise create database files in any folder the user may write, by
// ATTACH or by VACUUM INTO. A plain VACUUM is refused with them, since SQLite
// copies the database through an attached file for it.
int refuse_other_files(void*, int action, const char*, const char*, const char*, const char*) {
  return action == SQLITE_ATTACH || action == SQLITE_DETACH ? SQLITE_DENY : SQLITE_OK;
}

Result<void> exec(std::string_view url, sqlite3* db, const std::string& sql) {
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
    return database_error(url, db);
  return {};
}

Result<Statement> prepare(std::string_view url, sqlite3* db, std::string_view sql) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, nullptr) != SQLITE_OK)
    return database_error(url, db);
  return Statement(raw);
}

// Leaves the connection outside any transaction; SQLite may already have
// rolled back by itself after some errors, so "no transaction" is fine.
void roll_back(sqlite3* db) {
  if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
}

std::string dump(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Bytes of UTF-8 text dumped as one piece of a long string: small enough that
// a piece's copies cost little, large enough that the pieces are few.
constexpr std::size_t kTextPiece = 64 * 1024;

bool is_continuation_byte(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// Where a piece of `text` of about `size` bytes may end without changing the
// string's JSON text: before a byte that starts a character (a decoder in the
// middle of one rejects it and reads it afresh, as at a piece's start), or
// after three continuation bytes, since no character in the middle of its
// bytes has more than three behind it.
std::size_t piece_end(std::string_view text, std::size_t size) {
  std::size_t end = std::min(size, text.size());
  while (end < text.size() && is_continuation_byte(text[end]) &&
         !(end >= 3 && is_continuation_byte(text[end - 1]) && is_continuation_byte(text[end - 2]) &&
           is_continuation_byte(text[end - 3])))
    ++end;
  return end;
}

// Appends `text` as a JSON string, as dump() writes it (text that is not
// UTF-8 mended), and answers false as soon as `out` would pass `limit`. A
// string's JSON text is at least its own length plus the quotes and at most
// six times it (every byte a six-byte escape), so a long one goes a piece at a
// time: what is written never runs more than a piece past the bound.
bool append_text(std::string& out, std::string_view text, std::size_t limit) {
  if (out.size() + text.size() + 2 > limit) return false;
  out += '"';
  while (!text.empty()) {
    const std::size_t end = piece_end(text, kTextPiece);
    const std::string piece = dump(Json(std::string(text.substr(0, end))));
    out.append(piece, 1, piece.size() - 2);
    if (out.size() + 1 > limit) return false;
    text.remove_prefix(end);
  }
  out += '"';
  return true;
}

// Appends the bytes as an array of numbers, once it is known to fit.
bool append_blob(std::string& out, const std::uint8_t* bytes, std::size_t size, std::size_t limit) {
  // Each byte takes at least one digit and a comma.
  if (out.size() + 2 * size + 1 > limit) return false;
  std::size_t length = size ? 2 + size - 1 : 2;
  for (std::size_t i = 0; i < size; ++i) length += 1 + (bytes[i] >= 10) + (bytes[i] >= 100);
  if (out.size() + length > limit) return false;
  out += '[';
  for (std::size_t i = 0; i < size; ++i) {
    if (i) out += ',';
    out += std::to_string(bytes[i]);
  }
  out += ']';
  return true;
}

// Writes the rows of one statement as JSON objects keyed by column name,
// straight from SQLite's columns: the text of a row object holds its
// members in the order of their names, and a name that two columns share
// holds the later column, as a JSON object made of the row would.
class RowWriter {
 public:
  explicit RowWriter(sqlite3_stmt* statement) : statement_(statement) {
    const int columns = sqlite3_column_count(statement);
    std::map<std::string, int> last_of_name;
    for (int column = 0; column < columns; ++column) {
      const char* name = sqlite3_column_name(statement, column);
      last_of_name[name ? name : ""] = column;
    }
    for (const auto& [name, column] : last_of_name) members_.push_back({dump(Json(name)), column});
  }

  // Answers false, with part of the row written, once `out` would pass
  // `limit`: a value is measured before it is written, so one far larger than
  // the bound costs neither its JSON text nor the time to write it.
  bool append_row(std::string& out, std::size_t limit) const {
    out += '{';
    for (std::size_t i = 0; i < members_.size(); ++i) {
      if (i) out += ',';
      out += members_[i].key;
      out += ':';
      if (!append_value(out, members_[i].column, limit)) return false;
    }
    out += '}';
    return out.size() <= limit;
  }

 private:
  struct Member {
    std::string key;  // the column name as JSON text
    int column;
  };

  bool append_value(std::string& out, int column, std::size_t limit) const {
    switch (sqlite3_column_type(statement_, column)) {
      case SQLITE_INTEGER:
        out += std::to_string(sqlite3_column_int64(statement_, column));
        return true;
      case SQLITE_FLOAT:
        out += dump(Json(sqlite3_column_double(statement_, column)));
        return true;
      case SQLITE_TEXT: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
        const auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement_, column));
        return append_text(out, std::string_view(text ? text : "", text ? size : 0), limit);
      }
      case SQLITE_BLOB: {
        const auto* bytes =
            static_cast<const std::uint8_t*>(sqlite3_column_blob(statement_, column));
        const auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement_, column));
        return append_blob(out, bytes, bytes ? size : 0, limit);
      }
      default:
        out += "null";
        return true;
    }
  }

  sqlite3_stmt* statement_;
  std::vector<Member> members_;  // in the order of their names
};

int bind_value(sqlite3_stmt* statement, int index, const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return sqlite3_bind_null(statement, index);
    case Json::value_t::string: {
      const auto& text = value.get_ref<const std::string&>();
      return sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_TRANSIENT,
                                 SQLITE_UTF8);
    }
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      // Pages only have doubles; SQLite's column affinity turns an integral
      // double bound to an INTEGER column back into an integer.
      return sqlite3_bind_double(statement, index, value.get<double>());
    case Json::value_t::boolean:
      return sqlite3_bind_int64(statement, index, value.get<bool>() ? 1 : 0);
    default: {
      const std::string text = dump(value);
      return sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_TRANSIENT,
                                 SQLITE_UTF8);
    }
  }
}

// Binds values[i] to every use of "$<i+1>". A placeholder left without a
// value is an error rather than a silent NULL.
Result<void> bind_values(std::string_view url, sqlite3* db, sqlite3_stmt* statement,
                         const Json& values) {
  const int count = sqlite3_bind_parameter_count(statement);
  std::vector<bool> bound(static_cast<std::size_t>(count) + 1, false);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const std::string name = "$" + std::to_string(i + 1);
    const int index = sqlite3_bind_parameter_index(statement, name.c_str());
    if (index == 0) continue;
    // An array or object is bound as its JSON text; one nested deeper than a
    // page may send is refused before anything walks it.
    if (json_args::nested_deeper_than(values[i], json_args::kMaxNesting))
      return make_error("database " + in_quotes(url) + ": the value of " + name +
                        " is nested deeper than " + std::to_string(json_args::kMaxNesting) +
                        " levels");
    if (bind_value(statement, index, values[i]) != SQLITE_OK) return database_error(url, db);
    bound[static_cast<std::size_t>(index)] = true;
  }
  for (int index = 1; index <= count; ++index) {
    if (bound[static_cast<std::size_t>(index)]) continue;
    const char* name = sqlite3_bind_parameter_name(statement, index);
    return make_error("database " + in_quotes(url) + ": placeholder " + (name ? name : "?") +
                      " has no value (" + std::to_string(values.size()) +
                      " given, bound to $1, $2, ... in order)");
  }
  return {};
}

struct RecordedStep {
  std::int64_t version = 0;
  std::vector<std::uint8_t> checksum;
};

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

  if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) return fail();
  const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::steady_clock::now() - started);

  auto timing = prepare(url, db, "UPDATE " + table + " SET execution_time = ?1 WHERE version = ?2");
  if (!timing) return timing.error();
  sqlite3_bind_int64(timing->get(), 1, static_cast<std::int64_t>(elapsed.count()));
  sqlite3_bind_int64(timing->get(), 2, step.version);
  if (sqlite3_step(timing->get()) != SQLITE_DONE) return database_error(url, db);
  return {};
}

Result<void> migrate(std::string_view url, sqlite3* db, const std::vector<SchemaMigration>& steps) {
  auto created = exec(url, db,
                      "CREATE TABLE IF NOT EXISTS " + std::string(kMigrationRecordTable) +
                          " (version BIGINT PRIMARY KEY, description TEXT NOT NULL,"
                          " installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,"
                          " success BOOLEAN NOT NULL, checksum BLOB NOT NULL,"
                          " execution_time BIGINT NOT NULL)");
  if (!created) return created;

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
  const auto recorded_checksum = [&](std::int64_t version) -> const std::vector<std::uint8_t>* {
    for (const auto& applied : *recorded)
      if (applied.version == version) return &applied.checksum;
    return nullptr;
  };
  for (const auto& step : steps) {
    if (step.kind != SchemaMigration::Kind::Up) continue;
    const auto* checksum = recorded_checksum(step.version);
    if (checksum && *checksum != migration_checksum(step.sql))
      return make_error("database " + in_quotes(url) + ": migration " +
                        std::to_string(step.version) +
                        " was changed after it was applied (its checksum differs)");
  }

  for (const auto& step : steps) {
    if (step.kind != SchemaMigration::Kind::Up || recorded_checksum(step.version)) continue;
    auto applied = apply_step(url, db, step, migration_checksum(step.sql));
    if (!applied) return applied;
  }
  return {};
}

}  // namespace

std::vector<std::uint8_t> migration_checksum(std::string_view sql) {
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
  migrating_.insert(url);
  return steps;
}

void MigrationRegistry::finished(const std::string& url) {
  {
    std::lock_guard lock(mutex_);
    migrating_.erase(url);
  }
  migrated_.notify_all();
}

void MigrationRegistry::wait_until_migrated(const std::string& url) {
  std::unique_lock lock(mutex_);
  migrated_.wait(lock, [&] { return !migrating_.contains(url); });
}

class SqlDatabases::Connection {
 public:
  explicit Connection(SqliteHandle db) : db_(std::move(db)) {}
  sqlite3* db() const { return db_.get(); }
  std::mutex& mutex() { return mutex_; }

 private:
  std::mutex mutex_;  // serialises every statement run on db_
  SqliteHandle db_;
};

struct SqlDatabases::Outcome {
  std::string rows = "[";  // the JSON text of the rows' array, closed by run()
  std::int64_t rows_affected = 0;
  std::int64_t last_insert_id = 0;
};

SqlDatabases::SqlDatabases() = default;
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
  // it applies them gives them back, for the one that waited or the next.
  auto steps = migrations_.take(url);
  if (!steps) {
    migrations_.wait_until_migrated(url);
    steps = migrations_.take(url);
  }
  bool applying = false;
  struct Finished {
    MigrationRegistry& registry;
    const std::string& url;
    std::optional<std::vector<SchemaMigration>>& steps;
    const bool& applying;
    ~Finished() {
      if (!steps) return;
      if (!applying) registry.add(url, std::move(*steps));
      registry.finished(url);
    }
  } finished{migrations_, url, steps, applying};

  // An absolute path replaces the settings directory when joined.
  const fs::path file = settings_dir / fs::path(*path);
  std::error_code probe;
  const bool fresh = !fs::exists(file, probe) && !probe;

  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX;
  if (fresh) flags |= SQLITE_OPEN_CREATE;
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(file.c_str(), &raw, flags, nullptr);
  SqliteHandle db(raw);
  // SQLite calls this every thousand steps of a statement; once the program
  // is quitting it ends the statement, whenever that began.
  if (raw)
    sqlite3_progress_handler(
        raw, 1000,
        [](void* interrupted) -> int {
          return static_cast<std::atomic<bool>*>(interrupted)->load() ? 1 : 0;
        },
        &interrupted_);
  if (rc != SQLITE_OK)
    return make_error("database " + in_quotes(url) + ": cannot open " + file.string() + ": " +
                      (raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)));

  // No string or blob may grow past what one answer may carry: SQLite then
  // refuses a huge value (zeroblob, printf, a cast) before it builds it,
  // rather than after gigabytes. Statements reach no other file: no database
  // may be attached, and ATTACH, DETACH and VACUUM are refused as they are
  // prepared or run.
  sqlite3_limit(raw, SQLITE_LIMIT_LENGTH, static_cast<int>(json_args::kMaxPageTextBytes));
  sqlite3_limit(raw, SQLITE_LIMIT_ATTACHED, 0);
  sqlite3_set_authorizer(raw, refuse_other_files, nullptr);

  // The journal mode is stored in the file, so only a file made here gets
  // WAL; one that already exists keeps whatever mode it has.
  if (fresh) {
    auto wal = exec(url, db.get(), "PRAGMA journal_mode=WAL");
    if (!wal) return wal.error();
  }

  if (steps) {
    applying = true;
    auto migrated = migrate(url, db.get(), *steps);
    if (!migrated) return migrated.error();
  }

  auto connection = std::make_shared<Connection>(std::move(db));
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
  const auto changes_before = sqlite3_total_changes64(db);
  Outcome outcome;
  const char* next = query.data();
  const char* const end = query.data() + query.size();
  while (next < end) {
    sqlite3_stmt* raw = nullptr;
    const char* rest = nullptr;
    if (sqlite3_prepare_v2(db, next, static_cast<int>(end - next), &raw, &rest) != SQLITE_OK)
      return database_error(handle, db);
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
      if (rc != SQLITE_ROW) return database_error(handle, db);
      if (!collect_rows) continue;
      if (!writer) writer.emplace(statement.get());
      if (outcome.rows.size() > 1) outcome.rows += ',';
      // The text goes to the page whole; one larger than a page may be sent
      // is refused as soon as it would grow past that (the closing bracket
      // counted), and what was written goes.
      if (!writer->append_row(outcome.rows, json_args::kMaxPageTextBytes - 1))
        return rows_too_large(handle);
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
