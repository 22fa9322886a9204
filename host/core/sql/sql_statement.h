#pragma once
// What the SQL layer's files share: the holders of SQLite's connections and
// statements, the error texts that name a database by its URL, running and
// preparing statements, and binding a page's JSON values to a statement's
// placeholders. Only the files of host/core/sql/ include it.

#include <sqlite3.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "host/core/result.h"

namespace host::sql {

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
std::string in_quotes(std::string_view text);

// The most bytes any one answer may hold, as the error texts name it.
std::string answer_bound();

// "database <url>: the rows are larger than ...": an answer past the bound.
Error rows_too_large(std::string_view url);

// The connection's latest error, named by the database's URL.
Error database_error(std::string_view url, sqlite3* db);

// Runs `sql` (one or more statements) with no values.
Result<void> exec(std::string_view url, sqlite3* db, const std::string& sql);

// Prepares the first statement of `sql`.
Result<Statement> prepare(std::string_view url, sqlite3* db, std::string_view sql);

// Leaves the connection outside any transaction.
void roll_back(sqlite3* db);

// A JSON value's compact text, with text that is not UTF-8 mended rather
// than refused.
std::string dump(const nlohmann::json& value);

// Binds values[i] to every use of "$<i+1>": a string as TEXT, a number as a
// 64-bit float, null as NULL, a boolean as the integer 0 or 1, an array or
// object as its JSON text (refused when nested deeper than a page may send).
// A placeholder left without a value is an error rather than a silent NULL.
Result<void> bind_values(std::string_view url, sqlite3* db, sqlite3_stmt* statement,
                         const nlohmann::json& values);

}  // namespace host::sql
