/*
 * Finds, places, toggles and handles events for the main window. Placement asks AppMonitors, which
 * passes the placement code's monitor queries on to the App. Window moves are handed to the
 * window-state saver instead of being written to disk here.
 */
#include "shell/keypad_window/main_window.h"

#include "shell/keypad_window/window_placement.h"
#include "shell/keypad_window/window_state_saver.h"
#include "shell/settings/window_state.h"

namespace shell {
namespace {

class AppMonitors : public MonitorQueries {
 public:
  explicit AppMonitors(host::App& app) : app_(app) {}
  host::Result<std::optional<host::Monitor>> monitor_from_point(
      host::PhysicalPosition point) override {
    return app_.monitor_from_point(point);
  }
  host::Result<host::Monitor> primary_monitor() override { return app_.primary_monitor(); }

 private:
  host::App& app_;
};

}  // namespace

std::shared_ptr<host::Window> find_main_window(host::App& app) {
  auto window = app.find_window(kMainWindowLabel);
  // A window found under the label that hosts a different webview is treated as absent.
  if (!window || window->webview_label() != kMainWindowLabel) return nullptr;
  return window;
}

void restore_main_window_position(host::App& app, host::Window& window) {
  AppMonitors monitors(app);
  place_window(load_window_state(app.paths()), monitors, window);
}

void toggle_window(host::Window& window) {
  auto visible = window.is_visible();
  // A failed visibility query counts as hidden, so the window is shown and given focus.
  if (visible && visible.value()) {
    static_cast<void>(window.hide());
    return;
  }
  static_cast<void>(window.show());
  static_cast<void>(window.set_focus());
}

void toggle_main_window(host::App& app) {
  if (auto window = find_main_window(app)) toggle_window(*window);
}

void handle_main_window_event(host::App& app, host::Window& window,
                              const host::WindowEvent& event) {
  switch (event.kind) {
    case host::WindowEvent::Kind::CloseRequested:
      // A close request is turned into hiding, so the window and its page stay alive for the next
      // toggle.
      event.prevent_close();
      static_cast<void>(window.hide());
      break;
    case host::WindowEvent::Kind::Moved:
      // When no saver is running, moves are not recorded.
      if (const PositionSender* sender = window_state_sender())
        sender->send(
            PositionUpdate{window_state_path(app.paths()), event.position.x, event.position.y});
      break;
    default:
      break;
  }
}

}  // namespace shell
