#pragma once
// The path service: the program's folders, and plain path arithmetic for the
// pages (no file is touched).

#include "host/app.h"
#include "host/core/permissions/operation_names.h"

namespace host {

class PathService : public Service {
 public:
  std::string_view name() const override { return service_names::kPath; }
  // resolve_directory {directory: "app_data"|"resource"|"home"|"temp"};
  // resolve {paths} and join {paths}; normalize, dirname, extname (without
  // the dot), basename and is_absolute {path}.
  bool handle(App& app, ServiceCall& call) override;
};

}  // namespace host
