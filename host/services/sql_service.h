#pragma once
// The "sql" host service: pages open SQLite databases by URL and run select
// and execute against them. Every operation runs on the service's own
// thread, one after another in the order the calls came in, and answers
// through the call's responder: two writes sent one after the other are never
// applied the other way round.
//
//   open    {"url": text}                                  -> the handle (the URL text)
//   select  {"db": handle, "query": text, "values": [...]}  -> array of row objects
//   execute {"db": handle, "query": text, "values": [...]}  -> {"rows_affected", "last_insert_id"}
//   close   {"db": handle}                                 -> true
//
// "values" may be left out (or null) when the query has no placeholder.
//
// Only the databases registered when the service is made can be opened, each
// by the exact URL text it was registered under: a page cannot reach a file
// of its choosing. Each connection holds the page's SQL as outside input
// (host/core/sql/sql_guard.h): ATTACH, DETACH, VACUUM, fts3_tokenizer and
// every PRAGMA that sets something are refused, no string or blob may be
// larger than an answer may be, and a call that runs longer than 10 s is
// stopped, so the calls behind it run. In a test build under automation,
// TOVALI_TEST_SQL_SECONDS (whole seconds) replaces the 10 s.
//
// Quitting never waits for a statement: the service interrupts the one under
// way and every later one, and leaves its thread behind when a single long
// call inside SQLite does not end at once; the process ends around it, and
// SQLite's journal keeps the file whole.

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/app.h"
#include "host/application/worker_pool.h"
#include "host/core/permissions/operation_names.h"
#include "host/core/sql/sql_database.h"

namespace host {

class SqlService : public Service {
 public:
  // The databases the pages may open: each URL, as the text a page will
  // open it by, with the steps its first open in a run applies (none for a
  // database the service only opens).
  using Databases = std::vector<std::pair<std::string, std::vector<SchemaMigration>>>;

  explicit SqlService(Databases databases = {},
                      std::chrono::milliseconds page_call_time_limit = kPageCallTimeLimit);
  // The program is quitting: the statement under way is interrupted rather
  // than waited for.
  ~SqlService() override;

  std::string_view name() const override { return service_names::kSql; }
  Result<void> init(App& app) override;
  bool handle(App& app, ServiceCall& call) override;

 private:
  // How long the end of the service waits for the statement it interrupted:
  // an interrupted statement ends within a thousand steps, so only a single
  // long call inside SQLite (one function's work) outlasts it.
  static constexpr std::chrono::milliseconds kQuitGrace{250};

  std::set<std::string> registered_urls_;  // set once, then only read on the main loop
  // Shared with the tasks still queued or running.
  std::shared_ptr<SqlDatabases> databases_;
  // Declared last, so it stops before anything its tasks use goes away. At
  // its end it drops the calls still queued and waits a moment for the one
  // running, which the destructor above interrupted: only a single long call
  // inside SQLite outlasts that, and it is left to finish alone (everything
  // it uses is shared with it), so no quit waits for one call.
  WorkerPool thread_{"sql", 1, kQuitGrace};
};

}  // namespace host
