#pragma once
// "reminder-settings.json": the reminder's record on disk, members `enabled`
// then `time`, e.g. {"enabled":true,"time":"21:00"}.

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "host/app.h"
#include "shell/settings/settings_file.h"
#include "shell/state/reminder_state.h"

namespace shell {

inline constexpr std::string_view kReminderSettingsFileName = "reminder-settings.json";

inline constexpr std::array<SettingsField, 2> kReminderSettingsRecord{{
    {"enabled", FieldKind::Boolean},
    {"time", FieldKind::Text},
}};

// The record, whose time must read "HH:MM" (00:00 to 23:59); any other time
// fails the read like any other fault of the file.
host::Result<ReminderSettings> parse_reminder_settings(std::string_view text);
std::string serialize_reminder_settings(const ReminderSettings& settings);
// The record from the file, or the defaults for a missing or unusable file
// (one whose time is not "HH:MM" included).
ReminderSettings load_reminder_settings(host::Paths& paths);
// Writes the whole file; every error is dropped.
void save_reminder_settings(host::Paths& paths, const ReminderSettings& settings);

// The test a new reminder time must pass: the same "HH:MM" (00:00 to 23:59)
// the file's reader takes, so a time the setter stores is never one that
// makes the next start drop the whole record.
bool is_acceptable_reminder_time(std::string_view time);

}  // namespace shell
