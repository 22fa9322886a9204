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
// of its choosing. On every connection ATTACH, DETACH and VACUUM are refused,
// and no string or blob may be larger than an answer may be.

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

  explicit SqlService(Databases databases = {});
  // The program is quitting: the statement under way is interrupted rather
  // than waited for.
  ~SqlService() override;

  std::string_view name() const override { return service_names::kSql; }
  bool handle(App& app, ServiceCall& call) override;

 private:
  std::set<std::string> registered_urls_;  // set once, then only read on the main loop
  // Shared with the tasks still queued or running.
  std::shared_ptr<SqlDatabases> databases_;
  // Declared last, so it stops (dropping what is still queued and waiting for
  // the interrupted statement to give up) before anything its tasks use goes
  // away.
  WorkerPool thread_{"sql", 1};
};

}  // namespace host
