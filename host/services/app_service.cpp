/*
 * Answers the application service's fixed questions from the App's context: each operation it
 * knows resolves the call with one JSON value, and any other returns false so another service can
 * take it.
 */
#include "host/services/app_service.h"

namespace host {

bool AppService::handle(App& app, ServiceCall& call) {
  const auto& context = app.context();
  Json answer;
  if (call.is(ops::app::kName))
    answer = context.package.name;
  else if (call.is(ops::app::kVersion))
    answer = context.package.version.to_string();
  else if (call.is(ops::app::kIdentifier))
    answer = context.configuration.identifier;
  else if (call.is(ops::app::kHostVersion))
    answer = kHostVersion;
  else if (call.is(ops::app::kBundleType))
    answer = nullptr;
  else if (call.is(ops::app::kSupportsMultipleWindows))
    answer = true;
  else
    return false;
  call.responder->resolve(std::move(answer));
  return true;
}

}  // namespace host
