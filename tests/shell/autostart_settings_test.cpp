#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "host/application/paths.h"
#include "host/services/autostart_service.h"
#include "shell/commands.h"
#include "shell/settings/autostart_settings.h"
#include "shell/state/autostart_state.h"
#include "tests/host/scoped_variable.h"
#include "tests/shell/file_text.h"
#include "tests/shell/real_app.h"

namespace {

namespace fs = std::filesystem;

struct StartCase {
  std::optional<std::string> file;  // nothing: no file
  std::string login_item_calls;     // in order: e for enable, d for disable
  bool state;
  std::optional<std::string> file_after;  // nothing: still no file
};

TEST(StartAtLogin, EveryStartPressesTheStoredChoiceOntoTheLoginItem) {
  const std::vector<StartCase> cases{
      {std::nullopt, "e", true, R"({"enabled":true})"},
      {R"({"enabled":false})", "d", false, R"({"enabled":false})"},
      {R"({"enabled":true})", "e", true, R"({"enabled":true})"},
      {"{}", "e", true, "{}"},
      {R"({"enabled":"false"})", "e", true, R"({"enabled":"false"})"},
      {"[false]", "d", false, "[false]"},
      {R"({"enabled":false,"other":{"x":[1,2]},"more":null})", "d", false,
       R"({"enabled":false,"other":{"x":[1,2]},"more":null})"},
      {"", "e", true, ""},
  };
  for (const auto& c : cases) {
    shell_test::ScratchDataHome data_home;
    host::HostPaths paths("com.fernwick.app");
    const fs::path file = data_home.settings_dir() / "autostart-settings.json";
    if (c.file) {
      fs::create_directories(file.parent_path());
      std::ofstream(file, std::ios::binary) << *c.file;
    }
    std::string calls;
    const bool state =
        shell::apply_stored_autostart_choice(paths, {[&] { calls += 'e'; }, [&] { calls += 'd'; }});
    const std::string name = c.file.value_or("no file");
    EXPECT_EQ(calls, c.login_item_calls) << name;
    EXPECT_EQ(state, c.state) << name;
    if (c.file_after) {
      EXPECT_EQ(shell_test::read_text(file), *c.file_after) << name;
    } else {
      EXPECT_FALSE(fs::exists(file)) << name;
    }
  }
}

TEST(StartAtLogin, WithoutASettingsDirectoryEveryStartIsAFirstRun) {
  const ScopedVariable no_data_home("XDG_DATA_HOME", nullptr);
  const ScopedVariable no_home("HOME", nullptr);
  host::HostPaths paths("com.fernwick.app");
  for (int start = 0; start < 2; ++start) {
    std::string calls;
    EXPECT_TRUE(shell::apply_stored_autostart_choice(
        paths, {[&] { calls += 'e'; }, [&] { calls += 'd'; }}));
    EXPECT_EQ(calls, "e");
  }
}

TEST(StartAtLogin, AFileThatCannotBeExaminedCountsAsAFirstRun) {
  shell_test::ScratchFolder folder;
  EXPECT_TRUE(shell::is_first_run(folder.path() / "missing.json"));
  EXPECT_TRUE(shell::is_first_run(folder.path() / "not-a-folder" / "x.json"));
  std::ofstream(folder.path() / "present.json") << "";
  EXPECT_FALSE(shell::is_first_run(folder.path() / "present.json"));
}

TEST(StartAtLogin, TheSwitchStoresTheChoiceAndSwitchesTheLoginItem) {
  shell_test::ScratchDataHome data_home;
  shell_test::ScratchFolder config_home;
  const ScopedVariable config("XDG_CONFIG_HOME", config_home.path().c_str());
  auto app = shell_test::build_real_app([](host::Builder& builder) {
    builder.service(std::make_unique<host::AutostartService>());
    builder.manage(std::make_shared<shell::AutostartState>(true));
  });
  ASSERT_NE(app, nullptr);
  const fs::path entry = config_home.path() / "autostart" / "com.fernwick.app.desktop";

  for (const bool enabled : {false, true, false}) {
    host::CommandCall call;
    call.name = "set_autostart_enabled";
    call.args = {{"enabled", enabled}};
    auto responder = std::make_shared<shell_test::RecordingResponder>();
    call.responder = responder;
    ASSERT_TRUE(shell::dispatch_command(*app, call));
    EXPECT_EQ(responder->answer(), host::Json(nullptr));
    EXPECT_EQ(fs::exists(entry), enabled);
    EXPECT_EQ(shell_test::read_text(data_home.settings_dir() / "autostart-settings.json"),
              enabled ? R"({"enabled":true})" : R"({"enabled":false})");
  }
}

}  // namespace
