/*
 * Dispatches window operations by their full name, "service.operation", through one static table
 * of handlers. Each handler takes the app, the target window and the call, and gives back JSON or
 * an error. handle finds the table entry and resolves the target window from the optional "label"
 * argument, falling back to the caller's own window. It then runs the handler and passes the
 * result to answer. Small helpers turn the window's Result values into JSON, so most table entries
 * stay one line.
 */
#include "host/services/window_service.h"

#include <functional>
#include <map>

#include "host/application/host_window.h"
#include "host/application/monitors.h"
#include "host/bridge/main_thread.h"
#include "host/core/json_args.h"
#include "host/services/service_answers.h"

namespace host {

namespace {

Json size_json(PhysicalSize size) { return {{"width", size.width}, {"height", size.height}}; }
Json position_json(PhysicalPosition position) { return {{"x", position.x}, {"y", position.y}}; }

// convert runs only on success; an error passes through unchanged, so a failed query never yields
// a partial answer.
template <class T, class Convert>
Result<Json> converted(const Result<T>& result, Convert convert) {
  if (!result) return result.error();
  return convert(*result);
}

// The same, for values that Json is built from directly, with no reshaping.
template <class T>
Result<Json> plain(const Result<T>& result) {
  if (!result) return result.error();
  return Json(*result);
}

// Operations that change the window answer null once they succeed.
Result<Json> done(const Result<void>& result) {
  if (!result) return result.error();
  return Json(nullptr);
}

using Operation = std::function<Result<Json>(App&, HostWindow&, const ServiceCall&)>;

// A function-local static is built once, on first use, and its initialization is thread-safe. The
// keys are string_views of the ops constants, and find compares them against the std::string full
// name that handle builds.
const std::map<std::string_view, Operation>& operations() {
  static const std::map<std::string_view, Operation> table{
      {ops::window::kSetSize,
       [](App&, HostWindow& window, const ServiceCall& call) -> Result<Json> {
         // Both sides are checked to lie between 1 and kMaxWindowExtent before anything changes. A
         // bad width rejects the call without the height ever being read.
         const auto subject = operation_subject(call);
         auto width = json_args::number_within(call.args, subject, "width", 1, kMaxWindowExtent);
         if (!width) return width.error();
         auto height = json_args::number_within(call.args, subject, "height", 1, kMaxWindowExtent);
         if (!height) return height.error();
         return done(window.set_inner_size({*width, *height}));
       }},
      {ops::window::kHide,
       [](App&, HostWindow& window, const ServiceCall&) { return done(window.hide()); }},
      {ops::window::kClose,
       [](App&, HostWindow& window, const ServiceCall&) -> Result<Json> {
         // The answer goes first: the page and its view end with the window.
         post_to_main([weak = std::weak_ptr<HostWindow>(window.shared_from_this())] {
           // This runs later on the main thread. The weak pointer lets the window be gone by then,
           // and the destroyed check skips a window that is already torn down. The close result is
           // dropped, because the call was answered before the task ran.
           if (auto live = weak.lock(); live && !live->is_destroyed())
             static_cast<void>(live->close());
         });
         return Json(nullptr);
       }},
      {ops::window::kSetFocus,
       [](App&, HostWindow& window, const ServiceCall&) { return done(window.set_focus()); }},
      {ops::window::kStartDragging,
       [](App&, HostWindow& window, const ServiceCall&) { return done(window.start_dragging()); }},
      {ops::window::kToggleMaximize,
       [](App&, HostWindow& window, const ServiceCall&) { return done(window.toggle_maximize()); }},
      {ops::window::kOuterSize,
       [](App&, HostWindow& window, const ServiceCall&) {
         return converted(window.outer_size(), size_json);
       }},
      {ops::window::kInnerSize,
       [](App&, HostWindow& window, const ServiceCall&) {
         return converted(window.inner_size(), size_json);
       }},
      {ops::window::kOuterPosition,
       [](App&, HostWindow& window, const ServiceCall&) {
         return converted(window.outer_position(), position_json);
       }},
      {ops::window::kInnerPosition,
       [](App&, HostWindow& window, const ServiceCall&) {
         return converted(window.inner_position(), position_json);
       }},
      {ops::window::kScaleFactor,
       [](App&, HostWindow& window, const ServiceCall&) { return plain(window.scale_factor()); }},
      {ops::window::kIsVisible,
       [](App&, HostWindow& window, const ServiceCall&) { return plain(window.is_visible()); }},
      {ops::window::kIsMaximized,
       [](App&, HostWindow& window, const ServiceCall&) { return plain(window.is_maximized()); }},
      {ops::window::kIsMinimized,
       [](App&, HostWindow& window, const ServiceCall&) { return plain(window.is_minimized()); }},
      {ops::window::kIsFullscreen,
       [](App&, HostWindow& window, const ServiceCall&) { return plain(window.is_fullscreen()); }},
      {ops::window::kIsFocused,
       [](App&, HostWindow& window, const ServiceCall&) { return plain(window.is_focused()); }},
      {ops::window::kIsDecorated,
       [](App&, HostWindow& window, const ServiceCall&) { return plain(window.is_decorated()); }},
      {ops::window::kIsResizable,
       [](App&, HostWindow& window, const ServiceCall&) { return plain(window.is_resizable()); }},
      {ops::window::kTitle,
       [](App&, HostWindow& window, const ServiceCall&) { return plain(window.title()); }},
      {ops::window::kCurrentMonitor,
       [](App&, HostWindow& window, const ServiceCall&) -> Result<Json> {
         // The monitor is chosen from the window's outer top-left corner; a corner that lies on no
         // monitor answers null rather than an error.
         auto position = window.outer_position();
         if (!position) return position.error();
         auto monitor = monitor_at(*position);
         return monitor ? monitor_json(*monitor) : Json(nullptr);
       }},
      {ops::window::kPrimaryMonitor,
       [](App& app, HostWindow&, const ServiceCall&) -> Result<Json> {
         // This ignores the target window entirely; it answers null when the app reports no
         // primary monitor.
         auto monitor = app.primary_monitor();
         return monitor ? monitor_json(*monitor) : Json(nullptr);
       }},
      {ops::window::kMonitorFromPoint,
       [](App& app, HostWindow&, const ServiceCall& call) -> Result<Json> {
         const auto subject = operation_subject(call);
         // Both coordinates go through json_args::i32; a bad x returns before y is read.
         auto x = json_args::i32(call.args, subject, "x");
         if (!x) return x.error();
         auto y = json_args::i32(call.args, subject, "y");
         if (!y) return y.error();
         // There are two layers here: a failed lookup rejects the call, while a lookup that
         // succeeds with no monitor at the point answers null.
         auto monitor = app.monitor_from_point({*x, *y});
         if (!monitor) return monitor.error();
         return *monitor ? monitor_json(**monitor) : Json(nullptr);
       }},
      {ops::window::kAllWindows,
       [](App& app, HostWindow&, const ServiceCall&) -> Result<Json> {
         Json labels = Json::array();
         for (const auto& window : app.windows()) labels.push_back(window->label());
         return labels;
       }},
      {ops::window::kAvailableMonitors,
       [](App&, HostWindow&, const ServiceCall&) -> Result<Json> {
         Json list = Json::array();
         for (const auto& monitor : all_monitors()) list.push_back(monitor_json(monitor));
         return list;
       }},
  };
  return table;
}

}  // namespace

// Names missing from the table return false and leave the call unanswered. Once a name matches,
// every outcome is answered here and true is returned.
bool WindowService::handle(App& app, ServiceCall& call) {
  const std::string full_name = call.service + "." + call.operation;
  auto operation = operations().find(full_name);
  if (operation == operations().end()) return false;

  // The label is resolved before any operation runs, even for ones that never use the window
  // (all_windows, primary_monitor, available_monitors). Those still fail when the target window is
  // not found.
  auto label = json_args::optional_string(call.args, operation_subject(call), "label");
  if (!label) return reject_call(call, label.error());
  const std::string target = label->value_or(call.window_label);
  auto window = find_host_window(app, target);
  if (!window)
    return reject_call(call, make_error("window " + json_args::shown_name(target) + " not found"));

  // answer gets either the JSON value or the handler's error; handle does not inspect which one it
  // is.
  answer(call, operation->second(app, *window, call));
  return true;
}

}  // namespace host
