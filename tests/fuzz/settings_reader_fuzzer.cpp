// The strict settings reader against any text, with each record the program
// reads. The first byte picks the record; the rest is the file's text. A text
// the reader takes must hold no NUL byte, hold the record's kinds and read
// back the same after writing it out again.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "shell/keypad_window/window_placement.h"
#include "shell/settings/autostart_settings.h"
#include "shell/settings/reminder_settings.h"
#include "shell/settings/settings_file.h"

namespace {

using shell::FieldKind;

// Every kind, with a member name that needs escaping.
constexpr std::array<shell::SettingsField, 3> kMixedRecord{{
    {"n", FieldKind::Int32},
    {"on", FieldKind::Boolean},
    {"t\"\\", FieldKind::Text},
}};

// The dock's file "dock-settings.json" holds the same record as autostart's:
// one boolean, "enabled".
constexpr std::array<std::span<const shell::SettingsField>, 4> kRecords{{
    shell::kWindowStateRecord,
    shell::kReminderSettingsRecord,
    shell::kAutostartSettingsRecord,
    kMixedRecord,
}};

bool holds_kind(const shell::FieldValue& value, FieldKind kind) {
  switch (kind) {
    case FieldKind::Int32:
      return std::holds_alternative<std::int32_t>(value);
    case FieldKind::Boolean:
      return std::holds_alternative<bool>(value);
    case FieldKind::Text:
      return std::holds_alternative<std::string>(value);
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto record = kRecords[data[0] % kRecords.size()];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  auto parsed = shell::parse_settings_record(text, record);
  if (!parsed.ok()) return 0;
  // The whole text was read: a file holding a NUL byte is never a record.
  if (text.find('\0') != std::string_view::npos) std::abort();
  const auto& values = parsed.value();
  if (values.size() != record.size()) std::abort();
  for (std::size_t i = 0; i < record.size(); ++i)
    if (!holds_kind(values[i], record[i].kind)) std::abort();

  const std::string written = shell::serialize_settings_record(record, values);
  auto again = shell::parse_settings_record(written, record);
  if (!again.ok() || again.value() != values) std::abort();
  return 0;
}
