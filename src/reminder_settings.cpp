/*
 * Stores the reminder's on-off flag and time text as a two-field settings record in the settings
 * directory. Parsing and loading map the record's first value to the flag and its second to the
 * time. Saving writes what serialize_reminder_settings produces, which is the same layout parsing
 * reads back.
 */
#include "src/reminder_settings.h"

#include <algorithm>

namespace shell {

std::optional<std::filesystem::path> reminder_settings_path(host::Paths& paths) {
  auto folder = paths.settings_dir();
  if (!folder) return std::nullopt;
  return folder.value() / kReminderSettingsFileName;
}

host::Result<ReminderSettings> parse_reminder_settings(std::string_view text) {
  auto values = parse_settings_record(text, kReminderSettingsRecord);
  if (!values) return values.error();
  return ReminderSettings{std::get<bool>(values.value()[0]), std::get<std::string>(values.value()[1])};
}

std::string serialize_reminder_settings(const ReminderSettings& settings) {
  return serialize_settings_record(kReminderSettingsRecord, {settings.enabled, settings.time});
}

ReminderSettings load_reminder_settings(host::Paths& paths) {
  auto file = reminder_settings_path(paths);
  // Without a settings directory or a usable file, the default-constructed settings are returned,
  // so callers never see an error.
  if (!file) return {};
  auto values = read_settings_record(*file, kReminderSettingsRecord);
  if (!values) return {};
  return ReminderSettings{std::get<bool>(values.value()[0]), std::get<std::string>(values.value()[1])};
}

void save_reminder_settings(host::Paths& paths, const ReminderSettings& settings) {
  auto file = reminder_settings_path(paths);
  if (!file) return;
  static_cast<void>(write_settings_file(*file, serialize_reminder_settings(settings)));
}

// Accepts exactly five characters made of digits and colons, with exactly one colon: "07:30"
// passes, while "7:30" (four characters) and "07-30" fail.
bool is_acceptable_reminder_time(std::string_view time) {
  if (time.size() != 5) return false;
  const bool digits_and_colons =
      std::all_of(time.begin(), time.end(), [](char c) { return (c >= '0' && c <= '9') || c == ':'; });
  return digits_and_colons && std::count(time.begin(), time.end(), ':') == 1;
}

}  // namespace shell
