/*
 * Checks the three settings records kept on disk: window position, reminder settings and the
 * autostart flag. Each load case makes a fresh scratch data home and may write one file with exact
 * bytes. It then loads the record through the shell, flattens the result to text and compares it.
 * It also confirms the loader left an existing file byte for byte and did not create a missing
 * one. Further tests show that saves create the settings folder and replace earlier content, and
 * that with no resolvable settings directory every loader returns its default and saves return
 * without throwing.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "host/application/paths.h"
#include "shell/settings/autostart_settings.h"
#include "shell/settings/reminder_settings.h"
#include "shell/settings/window_state.h"
#include "tests/host/scoped_variable.h"
#include "tests/shell/file_text.h"
#include "tests/shell/real_app.h"

namespace {

namespace fs = std::filesystem;

// What each record's loader makes of the settings directory, as one text.
std::string loaded(host::Paths& paths, const std::string& file_name) {
  // Window state becomes "x,y", or "fallback" when the loader returns nothing. Reminder settings
  // go through the shell's own serializer, so the expected texts always list enabled before time.
  if (file_name == "window-state.json") {
    auto state = shell::load_window_state(paths);
    return state ? std::to_string(state->x) + "," + std::to_string(state->y) : "fallback";
  }
  if (file_name == "reminder-settings.json")
    return shell::serialize_reminder_settings(shell::load_reminder_settings(paths));
  // Any other file name is read as the autostart flag.
  return shell::load_autostart_enabled(paths) ? "on" : "off";
}

struct LoadCase {
  std::string file_name;
  std::optional<std::string> content;  // nothing: no file
  // The flattened text that loaded() must return for this content.
  std::string expected;
};

TEST(SettingsRecordsOnDisk, EachIsReadFromItsOwnFileOrFallsBackWithoutTouchingIt) {
  // The window loader takes an object with x and y or a two-element array, and falls back when y
  // is missing or the file is empty. The reminder loader gives enabled at 21:00 whenever time is
  // missing, out of range (25:99) or one hour digit short (8:30), even if enabled was given.
  // Autostart reads off only for a boolean false; a numeric 0 or extra leading bytes leave it on.
  const std::vector<LoadCase> cases{
      {"window-state.json", std::nullopt, "fallback"},
      {"window-state.json", R"({"x":-7,"y":5})", "-7,5"},
      {"window-state.json", "[1530,670]", "1530,670"},
      {"window-state.json", R"({"x":7})", "fallback"},
      {"window-state.json", "", "fallback"},
      {"reminder-settings.json", std::nullopt, R"({"enabled":true,"time":"21:00"})"},
      {"reminder-settings.json", R"({"time":"07:45","enabled":false})",
       R"({"enabled":false,"time":"07:45"})"},
      {"reminder-settings.json", R"({"enabled":false})", R"({"enabled":true,"time":"21:00"})"},
      {"reminder-settings.json", R"({"enabled":false,"time":"25:99"})",
       R"({"enabled":true,"time":"21:00"})"},
      {"reminder-settings.json", R"({"enabled":false,"time":"8:30"})",
       R"({"enabled":true,"time":"21:00"})"},
      {"autostart-settings.json", std::nullopt, "on"},
      {"autostart-settings.json", R"({"enabled":false})", "off"},
      {"autostart-settings.json", "[false]", "off"},
      {"autostart-settings.json", R"({"enabled":0})", "on"},
      {"autostart-settings.json", "\xEF\xBB\xBF{\"enabled\":false}", "on"},
  };
  for (const auto& c : cases) {
    // A new scratch data home on each pass keeps one case's file from reaching the next.
    shell_test::ScratchDataHome data_home;
    host::HostPaths paths("com.fernwick.app");
    const fs::path file = data_home.settings_dir() / c.file_name;
    if (c.content) {
      fs::create_directories(file.parent_path());
      // Binary mode writes the bytes unchanged, so the read-back comparison below sees exactly
      // this text.
      std::ofstream(file, std::ios::binary) << *c.content;
    }
    EXPECT_EQ(loaded(paths, c.file_name), c.expected)
        << c.file_name << " holding " << c.content.value_or("nothing");
    // Loading must not write: an existing file keeps its exact bytes, and a missing one stays
    // missing even when the loader falls back.
    if (c.content) {
      EXPECT_EQ(shell_test::read_text(file), *c.content) << c.file_name << " was written back";
    } else {
      EXPECT_FALSE(fs::exists(file)) << c.file_name << " was written";
    }
  }
}

TEST(SettingsRecordsOnDisk, SavesReplaceTheNamedFileInAFolderTheyCreate) {
  shell_test::ScratchDataHome data_home;
  host::HostPaths paths("com.fernwick.app");
  // The folder starts absent, so the saves below must create it.
  ASSERT_FALSE(fs::exists(data_home.settings_dir()));

  shell::save_reminder_settings(paths, {false, "06:05"});
  // Two autostart saves in a row: the file must end up holding only the last value.
  shell::save_autostart_settings(paths, false);
  shell::save_autostart_settings(paths, true);
  // save_window_position takes a path rather than paths, so the path comes from window_state_path
  // first.
  shell::save_window_position(shell::window_state_path(paths), 1530, -670);

  EXPECT_EQ(shell_test::read_text(data_home.settings_dir() / "reminder-settings.json"),
            R"({"enabled":false,"time":"06:05"})");
  EXPECT_EQ(shell_test::read_text(data_home.settings_dir() / "autostart-settings.json"),
            R"({"enabled":true})");
  EXPECT_EQ(shell_test::read_text(data_home.settings_dir() / "window-state.json"),
            R"({"x":1530,"y":-670})");
}

TEST(SettingsRecordsOnDisk, WithoutASettingsDirectoryTheDefaultsApplyAndNothingIsWritten) {
  // Clearing both variables for this scope leaves settings_dir unresolvable, as the assertion
  // below confirms.
  const ScopedVariable no_data_home("XDG_DATA_HOME", nullptr);
  const ScopedVariable no_home("HOME", nullptr);
  host::HostPaths paths("com.fernwick.app");
  ASSERT_FALSE(paths.settings_dir().ok());

  // With no directory there is no window state path at all, not merely a path to a missing file.
  EXPECT_EQ(shell::window_state_path(paths), std::nullopt);
  EXPECT_EQ(loaded(paths, "window-state.json"), "fallback");
  EXPECT_EQ(loaded(paths, "reminder-settings.json"), R"({"enabled":true,"time":"21:00"})");
  EXPECT_EQ(loaded(paths, "autostart-settings.json"), "on");
  // Nothing to write to, and nothing thrown.
  shell::save_reminder_settings(paths, {false, "06:05"});
  shell::save_autostart_settings(paths, false);
}

}  // namespace
