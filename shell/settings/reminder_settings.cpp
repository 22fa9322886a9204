#include "shell/settings/reminder_settings.h"

#include <utility>

namespace shell {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// "HH:MM" as the local clock shows it, hours 00 to 23 and minutes 00 to 59:
// the only times at which the reminder can fire.
bool is_clock_time(std::string_view time) {
  if (time.size() != 5 || time[2] != ':') return false;
  for (std::size_t i : {0, 1, 3, 4})
    if (!is_digit(time[i])) return false;
  const int hours = (time[0] - '0') * 10 + (time[1] - '0');
  const int minutes = (time[3] - '0') * 10 + (time[4] - '0');
  return hours <= 23 && minutes <= 59;
}

// A time the settings page can neither show nor produce, and at which the
// reminder would never fire, makes the record unusable like any other fault.
host::Result<ReminderSettings> reminder_settings_from(const FieldValues& values) {
  ReminderSettings settings{std::get<bool>(values[0]), std::get<std::string>(values[1])};
  if (!is_clock_time(settings.time))
    return host::make_error("member \"time\" must be a time of day \"HH:MM\", 00:00 to 23:59");
  return settings;
}

}  // namespace

host::Result<ReminderSettings> parse_reminder_settings(std::string_view text) {
  auto values = parse_settings_record(text, kReminderSettingsRecord);
  if (!values) return values.error();
  return reminder_settings_from(values.value());
}

std::string serialize_reminder_settings(const ReminderSettings& settings) {
  return serialize_settings_record(kReminderSettingsRecord, {settings.enabled, settings.time});
}

ReminderSettings load_reminder_settings(host::Paths& paths) {
  auto values = load_settings_record(paths, kReminderSettingsFileName, kReminderSettingsRecord);
  if (!values) return ReminderSettings{};
  auto settings = reminder_settings_from(*values);
  return settings ? std::move(settings.value()) : ReminderSettings{};
}

void save_reminder_settings(host::Paths& paths, const ReminderSettings& settings) {
  save_settings_record(paths, kReminderSettingsFileName, kReminderSettingsRecord,
                       {settings.enabled, settings.time});
}

bool is_acceptable_reminder_time(std::string_view time) { return is_clock_time(time); }

}  // namespace shell
