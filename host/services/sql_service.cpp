#include "host/services/sql_service.h"

#include "host/core/json_args.h"

namespace host {

namespace {

std::string subject(std::string_view operation) {
  return "operation sql." + std::string(operation);
}

Result<std::string> text_argument(const Json& args, std::string_view operation,
                                  std::string_view key) {
  return json_args::string(args, subject(operation), key);
}

// Left out or null when the query has no placeholder.
Result<Json> values_argument(const Json& args, std::string_view operation) {
  if (!args.is_object() || !args.contains("values") || args.at("values").is_null())
    return Json::array();
  const Json& values = args.at("values");
  if (!values.is_array())
    return json_args::invalid(subject(operation), "values", "expected an array");
  return values;
}

void answer(Responder& responder, Result<Json> result) {
  if (result)
    responder.resolve(std::move(*result));
  else
    responder.reject(result.error().message);
}

}  // namespace

SqlService::SqlService(MigrationLists migrations) : databases_(std::make_shared<SqlDatabases>()) {
  for (auto& [url, steps] : migrations) databases_->migrations().add(url, std::move(steps));
}

bool SqlService::handle(App& app, ServiceCall& call) {
  const std::string& operation = call.operation;
  ResponderPtr responder = call.responder;
  auto databases = databases_;

  if (call.is(ops::sql::kOpen)) {
    auto url = text_argument(call.args, operation, "url");
    // A URL this service cannot serve is refused before the settings
    // directory is looked for: that failure names the URL.
    auto served = url ? SqlDatabases::database_path(*url) : Result<std::string>(url.error());
    if (!served) {
      responder->reject(served.error().message);
      return true;
    }
    auto settings_dir = app.paths().settings_dir();
    if (!settings_dir) {
      responder->reject(settings_dir.error().message);
      return true;
    }
    thread_.spawn([databases, responder, url = std::move(*url), dir = std::move(*settings_dir)] {
      auto handle = databases->open(url, dir);
      if (handle)
        responder->resolve(Json(std::move(*handle)));
      else
        responder->reject(handle.error().message);
    });
    return true;
  }

  if (call.is(ops::sql::kSelect) || call.is(ops::sql::kExecute)) {
    auto db = text_argument(call.args, operation, "db");
    auto query =
        db ? text_argument(call.args, operation, "query") : Result<std::string>(db.error());
    auto values = query ? values_argument(call.args, operation) : Result<Json>(query.error());
    if (!values) {
      responder->reject(values.error().message);
      return true;
    }
    const bool select = call.is(ops::sql::kSelect);
    thread_.spawn([databases, responder, select, db = std::move(*db), query = std::move(*query),
                   values = std::move(*values)] {
      if (!select) return answer(*responder, databases->execute(db, query, values));
      // The rows go to the page as the text written here, on the SQL thread.
      auto rows = databases->select_text(db, query, values);
      if (rows)
        responder->resolve_json_text(std::move(*rows));
      else
        responder->reject(rows.error().message);
    });
    return true;
  }

  if (call.is(ops::sql::kClose)) {
    auto db = text_argument(call.args, operation, "db");
    if (!db) {
      responder->reject(db.error().message);
      return true;
    }
    thread_.spawn([databases, responder, db = std::move(*db)] {
      auto closed = databases->close(db);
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
