/*
 * Answers the web-view questions from the app's window list: all_webviews pairs each window's view
 * label with its window label, while position and size find the view named by the optional "label"
 * argument, or the caller's own view when none is given.
 */
#include "host/services/webview_service.h"

#include "host/core/json_args.h"
#include "host/services/service_answers.h"

namespace host {

bool WebviewService::handle(App& app, ServiceCall& call) {
  if (call.is(ops::webview::kAllWebviews)) {
    Json views = Json::array();
    for (const auto& window : app.windows())
      views.push_back({{"label", window->webview_label()}, {"windowLabel", window->label()}});
    call.responder->resolve(std::move(views));
    return true;
  }
  if (!call.is(ops::webview::kPosition) && !call.is(ops::webview::kSize)) return false;

  auto label = json_args::optional_string(call.args, operation_subject(call), "label");
  if (!label) return reject_call(call, label.error());
  const std::string target = label->value_or(call.webview_label);
  std::shared_ptr<Window> window;
  // If two windows share a view label, the last match in app.windows() wins.
  for (const auto& candidate : app.windows())
    if (candidate->webview_label() == target) window = candidate;
  if (!window)
    return reject_call(call, make_error("webview " + json_args::shown_name(target) + " not found"));

  if (call.is(ops::webview::kPosition)) {
    // The answer is always the origin, and the size is the window's inner size.
    call.responder->resolve({{"x", 0}, {"y", 0}});
    return true;
  }
  auto size = window->inner_size();
  if (!size) return reject_call(call, size.error());
  call.responder->resolve({{"width", size->width}, {"height", size->height}});
  return true;
}

}  // namespace host
