#pragma once
// The one-time set-up that the host runs on the main thread when its event
// loop starts, after it created the hidden keypad window and before any other
// event or page call.

#include <memory>

#include "host/app.h"

namespace shell {

// Eleven steps in a fixed order: the updater, the click sounds, the tray menu
// and icon, the position saver, placing and showing the keypad, its event
// handler, the global shortcut, the daily reminder, start at login. Errors of
// the tray and the shortcut end setup (the host treats that as fatal).
host::Result<void> setup_app(host::App& app);

// Step 9: loads the reminder settings, registers ReminderState and starts
// the reminder thread.
void start_daily_reminder(host::App& app);
// Step 10: applies the stored start-at-login choice to the login item and
// registers AutostartState.
void apply_start_at_login(host::App& app);

}  // namespace shell
