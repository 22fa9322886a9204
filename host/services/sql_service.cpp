#include "host/services/sql_service.h"

#include <cstdlib>

#include "host/core/json_args.h"
#include "host/services/service_answers.h"

namespace host {

namespace {

// Left out or null when the query has no placeholder.
Result<Json> values_argument(const ServiceCall& call) {
  const Json& args = call.args;
  if (!args.is_object() || !args.contains("values") || args.at("values").is_null())
    return Json::array();
  const Json& values = args.at("values");
  if (!values.is_array())
    return json_args::invalid(operation_subject(call), "values", "expected an array");
  return values;
}

}  // namespace

SqlService::SqlService(Databases databases, std::chrono::milliseconds page_call_time_limit)
    : databases_(std::make_shared<SqlDatabases>(page_call_time_limit)) {
  for (auto& [url, steps] : databases) {
    registered_urls_.insert(url);
    if (!steps.empty()) databases_->migrations().add(url, std::move(steps));
  }
}

SqlService::~SqlService() { databases_->interrupt_all(); }

Result<void> SqlService::init([[maybe_unused]] App& app) {
#ifdef TOVALI_AUTOMATION
  // A test build under automation may shorten the page call time limit, so
  // a test of a statement that never ends does not wait 10 s; a release
  // build never reads it.
  if (const char* seconds = std::getenv("TOVALI_TEST_SQL_SECONDS");
      seconds && app.under_automation()) {
    const long value = std::strtol(seconds, nullptr, 10);
    if (value > 0) databases_->limit_page_calls(std::chrono::seconds(value));
  }
#endif
  return {};
}

bool SqlService::handle(App& app, ServiceCall& call) {
  const std::string subject = operation_subject(call);
  ResponderPtr responder = call.responder;
  auto databases = databases_;

  if (call.is(ops::sql::kOpen)) {
    auto url = json_args::string(call.args, subject, "url");
    if (!url) return reject_call(call, url.error());
    // A URL this service cannot serve is refused before the settings
    // directory is looked for: that failure names the URL.
    if (auto served = SqlDatabases::database_path(*url); !served)
      return reject_call(call, served.error());
    if (!registered_urls_.contains(*url))
      return reject_call(call, make_error("unregistered database URL " + json_args::quoted(*url) +
                                          ": only the databases registered at start-up are "
                                          "served"));
    auto settings_dir = app.paths().settings_dir();
    if (!settings_dir) return reject_call(call, settings_dir.error());
    thread_.spawn([databases, responder, url = std::move(*url), dir = std::move(*settings_dir)] {
      answer(*responder, databases->open(url, dir));
    });
    return true;
  }

  if (call.is(ops::sql::kSelect) || call.is(ops::sql::kExecute)) {
    auto db = json_args::string(call.args, subject, "db");
    if (!db) return reject_call(call, db.error());
    auto query = json_args::string(call.args, subject, "query");
    if (!query) return reject_call(call, query.error());
    auto values = values_argument(call);
    if (!values) return reject_call(call, values.error());
    const bool select = call.is(ops::sql::kSelect);
    thread_.spawn([databases, responder, select, db = std::move(*db), query = std::move(*query),
                   values = std::move(*values)] {
      if (!select) return answer(*responder, databases->execute(db, query, values));
      // The rows go to the page as the text written here, on the SQL thread.
      answer_json_text(*responder, databases->select_text(db, query, values));
    });
    return true;
  }

  if (call.is(ops::sql::kClose)) {
    auto db = json_args::string(call.args, subject, "db");
    if (!db) return reject_call(call, db.error());
    thread_.spawn([databases, responder, db = std::move(*db)] {
      auto closed = databases->close(db);
      // A page's close answers true, as it always has.
      if (closed)
        responder->resolve(true);
      else
        responder->reject(closed.error().message);
    });
    return true;
  }

  return false;
}

}  // namespace host
