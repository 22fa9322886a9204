#pragma once
// The web-view service: read-only questions about the web views. Each window
// holds one view of the same label, filling the window.

#include "host/app.h"
#include "host/core/permissions/operation_names.h"

namespace host {

class WebviewService : public Service {
 public:
  std::string_view name() const override { return service_names::kWebview; }
  // all_webviews -> [{label, windowLabel}]; position and size {label?} ->
  // the view's place inside its window and its size, physical pixels.
  bool handle(App& app, ServiceCall& call) override;
};

}  // namespace host
