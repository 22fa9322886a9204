#include "host/core/sql/sql_statement.h"

#include <cstddef>
#include <vector>

#include "host/core/json_args.h"

namespace host::sql {

using Json = nlohmann::json;

namespace {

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

}  // namespace

std::string in_quotes(std::string_view text) { return json_args::quoted(text); }

std::string answer_bound() {
  return std::to_string(json_args::kMaxPageTextBytes) + " bytes (32 MiB)";
}

Error rows_too_large(std::string_view url) {
  return make_error("database " + in_quotes(url) + ": the rows are larger than " + answer_bound());
}

// SQLite's own texts for the two refusals set at open (the length limit and
// the authorizer) say neither the bound nor what is refused, so those two are
// told in full.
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

// SQLite may already have rolled back by itself after some errors, so "no
// transaction" is fine.
void roll_back(sqlite3* db) {
  if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
}

std::string dump(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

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

}  // namespace host::sql
