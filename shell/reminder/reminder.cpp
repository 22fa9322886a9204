#include "shell/reminder/reminder.h"

#include <mutex>
#include <thread>

#include "host/services/notification_service.h"

namespace shell {
namespace {

std::string format_local(const std::tm& local, const char* pattern) {
  char text[32];
  const std::size_t length = std::strftime(text, sizeof text, pattern, &local);
  return std::string(text, length);
}

}  // namespace

bool run_reminder_pass(ReminderState& state, ReminderMemory& memory,
                       const ReminderDevices& devices) {
  ReminderSettings settings;
  {
    std::lock_guard lock(state.mutex);
    settings = state.settings;
  }
  if (!settings.enabled) return false;
  // A new time may fire again today; switching off and on keeps the day.
  if (memory.last_seen_time.empty() || memory.last_seen_time != settings.time) {
    memory.last_fired_day.clear();
    memory.last_seen_time = settings.time;
  }
  // One clock read for both texts, so the day and the minute belong together.
  const std::tm now = devices.local_time();
  const std::string minute = format_local(now, "%H:%M");
  const std::string day = format_local(now, "%Y-%m-%d");
  if (minute != settings.time) return false;
  if (memory.last_fired_day == day) return false;
  devices.notify(kReminderTitle, kReminderBody);
  // Also when the notification failed: no second try that day.
  memory.last_fired_day = day;
  return true;
}

void run_reminder(ReminderState& state, const ReminderDevices& devices) {
  ReminderMemory memory;
  while (devices.sleep(kReminderPeriod)) run_reminder_pass(state, memory, devices);
}

ReminderDevices program_reminder_devices(host::App& app) {
  ReminderDevices devices;
  devices.sleep = [](std::chrono::seconds period) {
    std::this_thread::sleep_for(period);
    return true;
  };
  devices.local_time = [] {
    // The zone's offset is looked up afresh on every read, so a change of
    // the system's zone or of daylight saving time is seen at once.
    tzset();
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
  };
  auto* notifications = app.service<host::NotificationService>();
  devices.notify = [notifications](std::string_view title, std::string_view body) {
    if (notifications) static_cast<void>(notifications->show(title, body));
  };
  return devices;
}

void spawn_reminder_thread(host::App& app, std::shared_ptr<ReminderState> state) {
  std::thread([state = std::move(state), devices = program_reminder_devices(app)] {
    run_reminder(*state, devices);
  }).detach();
}

}  // namespace shell
