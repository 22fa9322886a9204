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

#include <memory>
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
  // Migration lists keyed by the URL text whose first open applies them.
  using MigrationLists = std::vector<std::pair<std::string, std::vector<SchemaMigration>>>;

  explicit SqlService(MigrationLists migrations = {});
  // The program is quitting: the statement under way is interrupted rather
  // than waited for.
  ~SqlService() override;

  std::string_view name() const override { return service_names::kSql; }
  bool handle(App& app, ServiceCall& call) override;

 private:
  // Shared with the tasks still queued or running.
  std::shared_ptr<SqlDatabases> databases_;
  // Declared last, so it stops (dropping what is still queued and waiting for
  // the interrupted statement to give up) before anything its tasks use goes
  // away.
  WorkerPool thread_{"sql", 1};
};

}  // namespace host
