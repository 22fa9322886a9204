#pragma once
// The application service: who the program is, for the pages.

#include "host/app.h"
#include "host/core/permissions/operation_names.h"

namespace host {

// The host library's own version, distinct from the program's.
inline constexpr std::string_view kHostVersion = "1.0.0";

class AppService : public Service {
 public:
  std::string_view name() const override { return service_names::kApp; }
  // name, version, identifier, host_version, bundle_type (null: the program
  // runs from its build folder, not from an installed bundle),
  // supports_multiple_windows.
  bool handle(App& app, ServiceCall& call) override;
};

}  // namespace host
