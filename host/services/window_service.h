#pragma once
// The window service: the page's operations on its own window, or on the
// window that "label" names. Sizes and positions it answers are physical
// pixels; set_size takes logical ones.

#include "host/app.h"
#include "host/core/permissions/operation_names.h"

namespace host {

class WindowService : public Service {
 public:
  std::string_view name() const override { return service_names::kWindow; }
  bool handle(App& app, ServiceCall& call) override;
};

}  // namespace host
