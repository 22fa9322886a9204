#pragma once
// The map of open SQLite connections, each addressed by the URL that opened it
// ("sqlite:" plus a path inside the settings directory, or an absolute one),
// and the select and execute operations that pages run against them with
// JSON values. Opening a URL applies the migrations registered for it
// (sql_migrations.h).
//
// Threads: every method may be called from any thread. Two mutexes, never
// held together: MigrationRegistry::mutex_ guards the registered lists and
// the URLs being migrated, and SqlDatabases::connections_mutex_ guards the
// map of open connections. Each connection has a mutex of its own that
// serialises the statements run on it.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "host/core/result.h"
#include "host/core/sql/sql_migrations.h"

namespace host {

// How long one call of the page (all the statements of its query together)
// may run before it is stopped: far above anything the page runs (a select of
// 3,650 days takes about 25 ms), and short enough that a statement that never
// ends holds the statements behind it only a while.
inline constexpr std::chrono::milliseconds kPageCallTimeLimit{10'000};

// The databases opened in this run, each kept under the URL text that opened
// it; that text is also the handle by which select and execute address it.
class SqlDatabases {
 public:
  explicit SqlDatabases(std::chrono::milliseconds page_call_time_limit = kPageCallTimeLimit);
  ~SqlDatabases();
  SqlDatabases(const SqlDatabases&) = delete;
  SqlDatabases& operator=(const SqlDatabases&) = delete;

  MigrationRegistry& migrations() { return migrations_; }

  // Replaces the page call time limit; only before the first call.
  void limit_page_calls(std::chrono::milliseconds limit) { page_call_time_limit_ = limit; }

  // The path part of a URL this service serves: everything after the first
  // colon of "sqlite:<path>". Any other form fails with a text naming the URL.
  static Result<std::string> database_path(std::string_view url);

  // Opens the database that `url` names, creating `settings_dir` (with its
  // parents) and, when missing, the database file in WAL journal mode. The
  // first open of a URL applies the steps registered for it; an open that
  // fails before they are all in gives them back to the next. Answers the
  // handle, which is `url` itself; a later open of the same URL replaces the
  // connection kept under it. sql::migrate says how the steps are applied,
  // sql_guard.h what each connection lets a page's statement do.
  Result<std::string> open(const std::string& url, const std::filesystem::path& settings_dir);

  // Runs `query` with `values` bound to its placeholders "$1", "$2", ... and
  // answers an array of row objects keyed by column name. Bound values: a
  // string as TEXT, a number as a 64-bit float, null as NULL, a boolean as
  // the integer 0 or 1, an array or object as its JSON text. Row values by
  // stored type: INTEGER and REAL as numbers, TEXT as a string, NULL as
  // null, BLOB as an array of byte values. A query of several statements
  // runs them in order and answers the rows of all of them. A call that runs
  // longer than the page call time limit is stopped with "the statement ran
  // longer than 10 s and was stopped"; the statements after it run.
  Result<nlohmann::json> select(const std::string& handle, std::string_view query,
                                const nlohmann::json& values);

  // As select, but answers the JSON text of the rows, written straight from
  // the result columns with no JSON value built on the way. An array or
  // object among `values` nested deeper than json_args::kMaxNesting levels
  // is refused, and so is an answer whose text would be longer than
  // json_args::kMaxPageTextBytes: the statement stops at the row that
  // crosses the bound and nothing of the answer is kept.
  Result<std::string> select_text(const std::string& handle, std::string_view query,
                                  const nlohmann::json& values);

  // As select, but answers {"rows_affected": n, "last_insert_id": n}: the
  // rows the query changed and the connection's latest inserted row id.
  Result<nlohmann::json> execute(const std::string& handle, std::string_view query,
                                 const nlohmann::json& values);

  // Forgets the connection kept under `handle`; it closes once no running
  // statement uses it any more.
  Result<void> close(const std::string& handle);

  // Any thread, for quitting: ends the statement running now on every
  // connection, and every statement started from now on, with SQLite's
  // "interrupted" error, so nothing waits for a long statement to finish.
  void interrupt_all();

 private:
  class Connection;
  struct Outcome;

  std::shared_ptr<Connection> find(const std::string& handle);
  Result<Outcome> run(const std::string& handle, std::string_view query,
                      const nlohmann::json& values, bool collect_rows);

  MigrationRegistry migrations_;
  std::chrono::milliseconds page_call_time_limit_;  // set before the first call, then read
  // Set once by interrupt_all; every connection's progress handler reads it.
  std::atomic<bool> interrupted_{false};
  std::mutex connections_mutex_;  // guards connections_
  std::map<std::string, std::shared_ptr<Connection>> connections_;
};

}  // namespace host
