#pragma once
// What a connection lets the page's SQL do. The page's statements are
// outside input, so every connection is set up as SQLite's guidance for
// untrusted SQL asks: SQLite's heap bounded, SQLITE_DBCONFIG_DEFENSIVE on, the schema not trusted,
// the FTS3 tokenizer interface off, limits lowered to what the program's
// statements need with a wide margin, an authorizer that narrows what a
// statement may do, a progress handler that bounds a page statement's run
// time, and printf bounded before it formats. Only the files of
// host/core/sql/ include it.
//
// Threads: a guard belongs to one connection; its members are read and
// written only by the thread that runs that connection's statement, under
// the connection's mutex, except `quitting`, which any thread sets.

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <string>
#include <string_view>

#include "host/core/result.h"

namespace host::sql {

// Each limit set on every connection, with the most any statement of the
// program needs beside it. The value bound (SQLITE_LIMIT_LENGTH) stays the
// 32 MiB an answer may carry; sql_database.cpp sets it.
struct ConnectionLimit {
  int id;
  int value;
};
inline constexpr ConnectionLimit kConnectionLimits[] = {
    {SQLITE_LIMIT_SQL_LENGTH, 1'000'000},  // one call's query text; the program's are < 300 bytes
    {SQLITE_LIMIT_COLUMN, 100},            // the widest table and select have 6
    {SQLITE_LIMIT_EXPR_DEPTH, 100},        // the deepest expression is 3 levels
    {SQLITE_LIMIT_COMPOUND_SELECT, 50},    // none (a recursive CTE is 2 terms)
    {SQLITE_LIMIT_VDBE_OP, 50'000},        // the longest program is under 200 operations
    {SQLITE_LIMIT_FUNCTION_ARG, 32},       // the most arguments passed are 2
    {SQLITE_LIMIT_ATTACHED, 0},            // no database is attached
    {SQLITE_LIMIT_LIKE_PATTERN_LENGTH, 100},  // no LIKE or GLOB
    {SQLITE_LIMIT_VARIABLE_NUMBER, 100},      // the most placeholders are 2
    {SQLITE_LIMIT_TRIGGER_DEPTH, 10},         // no trigger
};

// The most heap SQLite may hold in the whole process, its every connection
// together: the largest statements of the program and its tests hold a few
// values of at most 32 MiB each (about 140 MB at most), while a row of a
// hundred such values would take 3.2 GB. Set with the first connection, and
// never raised past a lower limit already set.
inline constexpr sqlite3_int64 kSqliteHeapLimit = 512LL * 1024 * 1024;

// A connection's guard, which its authorizer and progress handler read.
struct StatementGuard {
  explicit StatementGuard(const std::atomic<bool>& quitting_flag) : quitting(quitting_flag) {}

  // Set once the program quits: every statement then ends at its next check.
  const std::atomic<bool>& quitting;
  // True while the page's statements are prepared and run; the host's own
  // (the WAL set-up, the migrations) run with it false.
  bool page = false;
  // When the page's call must stop; set with `page`.
  std::chrono::steady_clock::time_point deadline{};
  // Set by the progress handler when it stopped a page's call for time.
  bool ran_too_long = false;
  // Why the authorizer last refused a statement, for the error text; cleared
  // before each statement of the page is prepared.
  std::string refusal;
};

// Sets up `db` as the file comment says, `guard` being the guard its
// authorizer and progress handler read (it must outlive `db`).
Result<void> guard_connection(sqlite3* db, StatementGuard& guard);

// The text of a page call that ran past `limit`: "the statement ran longer
// than 10 s and was stopped".
std::string ran_too_long_text(std::chrono::milliseconds limit);

}  // namespace host::sql
