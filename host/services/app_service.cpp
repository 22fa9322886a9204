#include "host/services/app_service.h"

namespace host {

bool AppService::handle(App& app, ServiceCall& call) {
  const auto& context = app.context();
  Json answer;
  if (call.operation == "name")
    answer = context.package.name;
  else if (call.operation == "version")
    answer = context.package.version.to_string();
  else if (call.operation == "identifier")
    answer = context.configuration.identifier;
  else if (call.operation == "host_version")
    answer = kHostVersion;
  else if (call.operation == "bundle_type")
    answer = nullptr;
  else if (call.operation == "supports_multiple_windows")
    answer = true;
  else
    return false;
  call.responder->resolve(std::move(answer));
  return true;
}

}  // namespace host
