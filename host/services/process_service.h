#pragma once
// The process service: ending the program with a status, and starting it
// again.

#include <filesystem>

#include "host/app.h"
#include "host/core/permissions/operation_names.h"

namespace host {

class ProcessService : public Service {
 public:
  std::string_view name() const override { return service_names::kProcess; }
  Result<void> init(App& app) override;
  // exit {code} ends the event loop with that status; relaunch ends it and
  // then executes the program again with the same arguments.
  bool handle(App& app, ServiceCall& call) override;

 private:
  // The executable's path as it was at start. An installed update swaps a
  // new program folder in at the same place, so a relaunch starts the new
  // program, where /proc/self/exe would name the old one.
  std::filesystem::path executable_;
};

}  // namespace host
