#pragma once
#include <mutex>
#include <string>

namespace shell {

// The daily reminder's choice: on or off, and the local time of day ("%H:%M")
// at which it fires.
struct ReminderSettings {
  bool enabled = true;
  std::string time = "21:00";
  friend bool operator==(const ReminderSettings&, const ReminderSettings&) = default;
};

// The one copy of the reminder settings that the commands and the reminder
// thread share. Setters hold the lock across the file write.
struct ReminderState {
  std::mutex mutex;  // guards settings
  ReminderSettings settings;
};

}  // namespace shell
