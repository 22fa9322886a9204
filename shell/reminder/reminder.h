#pragma once
// The daily reminder thread: every 30 seconds it compares the local clock's
// "%H:%M" with the reminder time and, at most once a local day for one time
// setting, asks for the notification "How are you feeling today?".

#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "host/app.h"
#include "shell/state/reminder_state.h"

namespace shell {

inline constexpr std::string_view kReminderTitle = "Tovali Mood Tracker";
inline constexpr std::string_view kReminderBody = "How are you feeling today?";
inline constexpr std::chrono::seconds kReminderPeriod{30};

// What the reminder thread talks to, so a test can run it on a made-up clock.
struct ReminderDevices {
  // Waits that long; false ends the loop (the program's never does).
  std::function<bool(std::chrono::seconds)> sleep;
  // One read of the local clock, broken down in the local time zone.
  std::function<std::tm()> local_time;
  // Shows the notification; its result is not looked at.
  std::function<void(std::string_view title, std::string_view body)> notify;
};

// The thread's own memory, empty at start and never stored.
struct ReminderMemory {
  std::string last_seen_time;  // the time of the last pass with the reminder on
  std::string last_fired_day;  // "%Y-%m-%d" of the last day it tried to remind
};

// One pass, after its sleep. True when it asked for the notification.
bool run_reminder_pass(ReminderState& state, ReminderMemory& memory,
                       const ReminderDevices& devices);

// The thread's loop: sleep 30 s, one pass, again, until `sleep` says stop.
void run_reminder(ReminderState& state, const ReminderDevices& devices);

// The devices of the running program: the real clock and sleep, and the
// host's notification service (nothing is shown when it is missing).
ReminderDevices program_reminder_devices(host::App& app);

// Starts the reminder thread, detached, with its own reference to `state`.
void spawn_reminder_thread(host::App& app, std::shared_ptr<ReminderState> state);

}  // namespace shell
