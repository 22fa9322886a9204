#pragma once
// The process service: ending the program with a status, and starting it
// again.

#include "host/app.h"
#include "host/core/operation_names.h"

namespace host {

class ProcessService : public Service {
 public:
  std::string_view name() const override { return service_names::kProcess; }
  // exit {code} ends the event loop with that status; relaunch ends it and
  // then executes the program again with the same arguments.
  bool handle(App& app, ServiceCall& call) override;
};

}  // namespace host
