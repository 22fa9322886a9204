#include "shell/settings/reminder_settings.h"

#include <algorithm>

namespace shell {

namespace {

ReminderSettings reminder_settings_from(const FieldValues& values) {
  return ReminderSettings{std::get<bool>(values[0]), std::get<std::string>(values[1])};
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
  return values ? reminder_settings_from(*values) : ReminderSettings{};
}

void save_reminder_settings(host::Paths& paths, const ReminderSettings& settings) {
  save_settings_record(paths, kReminderSettingsFileName, kReminderSettingsRecord,
                       {settings.enabled, settings.time});
}

bool is_acceptable_reminder_time(std::string_view time) {
  if (time.size() != 5) return false;
  const bool digits_and_colons = std::all_of(
      time.begin(), time.end(), [](char c) { return (c >= '0' && c <= '9') || c == ':'; });
  return digits_and_colons && std::count(time.begin(), time.end(), ':') == 1;
}

}  // namespace shell
