#pragma once
// The one-time set-up that the host runs on the main thread when its event
// loop starts, after it created the hidden keypad window and before any other
// event or page call.

#include <memory>

#include "host/app.h"

namespace shell {

// In this order: start the updater, load the click sounds, put up the tray
// menu and icon, start the position saver, place and show the keypad, follow
// the keypad's events, register the global shortcut, start the daily
// reminder, apply the start-at-login choice. Errors of the tray and the
// shortcut end setup (the host treats that as fatal).
host::Result<void> setup_app(host::App& app);

// Loads the reminder settings, registers ReminderState and starts the
// reminder thread.
void start_daily_reminder(host::App& app);
// Applies the stored start-at-login choice to the login item and registers
// AutostartState.
void apply_start_at_login(host::App& app);

}  // namespace shell
