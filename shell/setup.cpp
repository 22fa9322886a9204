#include "shell/setup.h"

#include "host/services/autostart_service.h"
#include "host/services/shortcut_service.h"
#include "host/services/tray_service.h"
#include "shell/keypad_window/main_window.h"
#include "shell/keypad_window/window_state_saver.h"
#include "shell/program_services.h"
#include "shell/reminder/reminder.h"
#include "shell/settings/autostart_settings.h"
#include "shell/settings/reminder_settings.h"
#include "shell/sound/click_player.h"
#include "shell/state/autostart_state.h"
#include "shell/state/reminder_state.h"
#include "shell/stop_program.h"
#include "shell/tray/tray_menu.h"

namespace shell {

void start_daily_reminder(host::App& app) {
  // Wrapped in its mutex before the host or the thread can see it.
  auto state = std::make_shared<ReminderState>();
  state->settings = load_reminder_settings(app.paths());
  app.state().manage(state);
  spawn_reminder_thread(app, std::move(state));
}

namespace {

LoginItem login_item(host::App& app) {
  auto* service = app.service<host::AutostartService>();
  // The program ignores the login item's results, and so its absence.
  return LoginItem{[service] {
                     if (service) static_cast<void>(service->enable());
                   },
                   [service] {
                     if (service) static_cast<void>(service->disable());
                   }};
}

}  // namespace

void apply_start_at_login(host::App& app) {
  const bool enabled = apply_stored_autostart_choice(app.paths(), login_item(app));
  app.state().manage(std::make_shared<AutostartState>(enabled));
}

namespace {

// Without the updater the program still runs; only update checks fail.
void add_setup_services(host::App& app) {
  for (const auto& service : kServicesAddedInSetup) static_cast<void>(service.add(app));
}

host::Result<void> put_up_tray(host::App& app) {
  auto* tray = app.service<host::TrayService>();
  if (!tray) return host::make_error("the tray service is not registered");
  auto menu = build_tray_menu(*tray);
  if (!menu) return menu.error();
  return build_tray_icon(*tray, menu.value());
}

// Placed while still hidden, then shown without taking the focus.
std::shared_ptr<host::Window> show_keypad_in_place(host::App& app) {
  auto keypad = find_main_window(app);
  if (!keypad) stop_program("main window must exist");
  restore_main_window_position(app, *keypad);
  static_cast<void>(keypad->show());
  return keypad;
}

// Attached only once the keypad stands in place, so the placement's own
// moves are not saved. The handler holds its own handle of the keypad, which
// lives as long as the program.
void follow_keypad_events(host::App& app, std::shared_ptr<host::Window> keypad) {
  keypad->on_event([&app, keypad](const host::WindowEvent& event) {
    handle_main_window_event(app, *keypad, event);
  });
}

host::Result<void> register_toggle_shortcut(host::App& app) {
  auto* shortcuts = app.service<host::GlobalShortcutService>();
  if (!shortcuts) return host::make_error("the global shortcut service is not registered");
  return shortcuts->register_shortcut(kToggleShortcut, handle_toggle_shortcut);
}

}  // namespace

host::Result<void> setup_app(host::App& app) {
  add_setup_services(app);
  // A sound that fails to load leaves the program without clicks, nothing
  // more.
  init_click_player(app, app.paths());
  if (auto tray = put_up_tray(app); !tray) return tray;
  // The saver runs before the keypad can report its first move.
  spawn_window_state_saver();
  follow_keypad_events(app, show_keypad_in_place(app));
  if (auto shortcut = register_toggle_shortcut(app); !shortcut) return shortcut;
  start_daily_reminder(app);
  apply_start_at_login(app);
  return {};
}

}  // namespace shell
