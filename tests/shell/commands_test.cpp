/*
 * Runs named commands through shell::dispatch_command against a real app, using two fixtures: one
 * registers only the click-sound flag, and the other also registers a click player, reminder state
 * and autostart state. The dispatch helper gives each call a fresh RecordingResponder and keeps
 * the dispatcher's "taken" result. Tests then read the single answer or error, or wait for a late
 * answer. Settings files are checked inside a ScratchDataHome, so a test can prove that a refused
 * call wrote nothing.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "shell/commands.h"
#include "shell/keypad_window/settings_window.h"
#include "shell/sound/click_player.h"
#include "shell/state/autostart_state.h"
#include "shell/state/reminder_state.h"
#include "shell/state/sound_state.h"
#include "tests/shell/real_app.h"

namespace {

using namespace std::chrono_literals;
using host::Json;
using shell_test::RecordingResponder;

namespace fs = std::filesystem;

// The responder is shared with the CommandCall, so a command can still answer after dispatch
// returns, which the refresh test waits for.
struct Call {
  std::shared_ptr<RecordingResponder> responder = std::make_shared<RecordingResponder>();
  bool taken = false;
};

// Every call comes from the window labelled "main"; arguments default to an empty object, not
// null.
Call dispatch(host::App& app, const std::string& name, Json args = Json::object()) {
  Call call;
  host::CommandCall command{name, std::move(args), "main", call.responder};
  call.taken = shell::dispatch_command(app, command);
  return call;
}

// The expected text when a command's state parameter has no registered value; param is that
// parameter's name, "player" or "state".
std::string unregistered(const std::string& command, const std::string& param) {
  return "command " + command + ": parameter " + param + " needs state that was never registered";
}

// The program as it starts today: only the click-sound flag is registered.
class CommandsOfTheProgram : public ::testing::Test {
 protected:
  // Clearing the variable makes get_db_url start from its default; a test that sets it must unset
  // it again.
  void SetUp() override {
    ::unsetenv("TOVALI_DB_URL");
    app_ = shell_test::build_real_app(
        [](host::Builder& builder) { builder.manage(std::make_shared<shell::SoundState>(true)); });
    ASSERT_NE(app_, nullptr);
  }
  shell_test::ScratchDataHome data_home_;
  std::unique_ptr<host::App> app_;
};

TEST_F(CommandsOfTheProgram, NamesAreMatchedExactly) {
  // The names differ from a real command by case, surrounding space or a cut suffix, or are empty
  // or foreign; none is taken and none gets an answer.
  for (const std::string name :
       {"Get_db_url", "get_db_url ", " get_db_url", "GET_DB_URL", "get_db", "", "sql.open"}) {
    const Call call = dispatch(*app_, name);
    EXPECT_FALSE(call.taken) << '"' << name << '"';
    EXPECT_EQ(call.responder->answers(), 0) << '"' << name << '"';
  }
}

// The URL is read on each call, so changing the variable changes the next answer.
TEST_F(CommandsOfTheProgram, GetDbUrlAnswersTheUrlOfThisMoment) {
  const Call by_default = dispatch(*app_, "get_db_url");
  ASSERT_TRUE(by_default.taken);
  EXPECT_EQ(by_default.responder->answer(), Json("sqlite:moods.db"));

  ::setenv("TOVALI_DB_URL", "", 1);
  EXPECT_EQ(dispatch(*app_, "get_db_url").responder->answer(), Json(""));
  ::unsetenv("TOVALI_DB_URL");
}

TEST_F(CommandsOfTheProgram, GetSoundEnabledReadsTheFlag) {
  EXPECT_EQ(dispatch(*app_, "get_sound_enabled").responder->answer(), Json(true));
  // Changing the registered state between calls changes the answer, so the getter reads the flag
  // on every call.
  app_->state().get<shell::SoundState>()->enabled = false;
  EXPECT_EQ(dispatch(*app_, "get_sound_enabled").responder->answer(), Json(false));
}

// Each case would also fail its arguments, for example index -1 or a missing "enabled", yet the
// error names the missing state, so that check comes first. Afterwards no settings file exists.
TEST_F(CommandsOfTheProgram, StateThatWasNeverRegisteredFailsEveryCallBeforeItsArguments) {
  struct Case {
    std::string command;
    Json args;
    std::string param;
  };
  const std::vector<Case> cases{
      {"play_click_sound", {{"index", 1}}, "player"},
      {"play_click_sound", {{"index", -1}}, "player"},
      {"get_reminder_settings", Json::object(), "state"},
      {"set_reminder_enabled", {{"enabled", true}}, "state"},
      {"set_reminder_time", {{"time", "07:45"}}, "state"},
      {"get_autostart_enabled", Json::object(), "state"},
      {"set_autostart_enabled", {{"enabled", false}}, "state"},
      {"get_dock_enabled", Json::object(), "state"},
      {"set_dock_enabled", {{"enabled", true}}, "state"},
      {"set_dock_enabled", {{"enabled", false}}, "state"},
      {"set_dock_enabled", Json::object(), "state"},
  };
  for (const auto& c : cases) {
    const Call call = dispatch(*app_, c.command, c.args);
    EXPECT_TRUE(call.taken) << c.command;
    EXPECT_EQ(call.responder->error(), unregistered(c.command, c.param))
        << c.command << " " << c.args.dump();
  }
  EXPECT_FALSE(fs::exists(data_home_.settings_dir() / "dock-settings.json"));
  EXPECT_FALSE(fs::exists(data_home_.settings_dir() / "reminder-settings.json"));
  EXPECT_FALSE(fs::exists(data_home_.settings_dir() / "autostart-settings.json"));
}

// The test needs the sound file to be absent; the error carries the full path and the system's
// message.
TEST_F(CommandsOfTheProgram, GetClickAudioNamesTheSoundItCannotRead) {
  auto folder = app_->paths().resource_dir();
  ASSERT_TRUE(folder.ok()) << folder.error().message;
  const fs::path sound = folder.value() / "resources" / "click-0.wav";
  ASSERT_FALSE(fs::exists(sound)) << "the test expects no sound beside its executable";

  const Call call = dispatch(*app_, "get_click_audio");
  ASSERT_TRUE(call.taken);
  EXPECT_EQ(call.responder->error(),
            "failed to read " + sound.string() + ": No such file or directory");
}

// The answer may arrive after dispatch returns, so the test waits up to five seconds and then
// checks that exactly one answer came.
TEST_F(CommandsOfTheProgram, RefreshIconRegistrationAnswersNullLater) {
  const Call call = dispatch(*app_, "refresh_icon_registration");
  ASSERT_TRUE(call.taken);
  ASSERT_TRUE(call.responder->wait(5s));
  EXPECT_EQ(call.responder->answer(), Json(nullptr));
  EXPECT_EQ(call.responder->answers(), 1);
}

// A second open after hide must reuse the same window object and make it visible again; the result
// of destroy is discarded on purpose.
TEST_F(CommandsOfTheProgram, OpenSettingsWindowCreatesOneWindowAndThenBringsItBack) {
  const Call first = dispatch(*app_, "open_settings_window");
  ASSERT_TRUE(first.taken);
  EXPECT_EQ(first.responder->answer(), Json(nullptr)) << first.responder->error().value_or("");
  auto window = app_->find_window("settings");
  ASSERT_NE(window, nullptr);

  ASSERT_TRUE(window->hide().ok());
  const Call second = dispatch(*app_, "open_settings_window");
  EXPECT_EQ(second.responder->answer(), Json(nullptr));
  EXPECT_EQ(app_->find_window("settings"), window) << "a second window was made";
  auto visible = window->is_visible();
  ASSERT_TRUE(visible.ok());
  EXPECT_TRUE(visible.value());
  static_cast<void>(window->destroy());
}

// The commands whose shared state later steps of setup register.
class CommandsWithTheirState : public ::testing::Test {
 protected:
  // The queue's sender goes into the ClickPlayer and its receiver is kept in clicks_, so a test
  // sees each sound index the command queues.
  void SetUp() override {
    auto ends = shell::make_queue<std::uint64_t>();
    clicks_.emplace(std::move(ends.receiver));
    app_ = shell_test::build_real_app([&](host::Builder& builder) {
      builder.manage(std::make_shared<shell::SoundState>(true));
      builder.manage(
          std::make_shared<shell::ClickPlayer>(shell::ClickPlayer{std::move(ends.sender)}));
      builder.manage(std::make_shared<shell::ReminderState>());
      builder.manage(std::make_shared<shell::AutostartState>(true));
    });
    ASSERT_NE(app_, nullptr);
  }

  // Waits 10 ms for a queued index; any other outcome of receive_until gives nullopt, which stands
  // for no click.
  std::optional<std::uint64_t> next_click() {
    auto got = clicks_->receive_until(std::chrono::steady_clock::now() + 10ms);
    if (auto* number = std::get_if<std::uint64_t>(&got)) return *number;
    return std::nullopt;
  }

  fs::path reminder_file() const { return data_home_.settings_dir() / "reminder-settings.json"; }

  shell_test::ScratchDataHome data_home_;
  std::optional<shell::QueueReceiver<std::uint64_t>> clicks_;
  std::unique_ptr<host::App> app_;
};

// Indices wrap by five: 7 and 12 both give 2, and the largest uint64 value, 2^64 - 1, is divisible
// by five, so it gives 0.
TEST_F(CommandsWithTheirState, PlayClickSoundQueuesTheIndexModuloFive) {
  struct Case {
    Json index;
    std::uint64_t sound;
  };
  const std::vector<Case> cases{{0, 0}, {4, 4},  {5, 0},
                                {7, 2}, {12, 2}, {std::uint64_t{18446744073709551615u}, 0}};
  for (const auto& c : cases) {
    const Call call = dispatch(*app_, "play_click_sound", {{"index", c.index}});
    EXPECT_EQ(call.responder->answer(), Json(nullptr)) << c.index.dump();
    EXPECT_EQ(next_click(), c.sound) << c.index.dump();
  }
}

// Negative, fractional, string, null and boolean values, a missing key and a wrongly cased key are
// all argument errors with the same prefix, and none queues a sound.
TEST_F(CommandsWithTheirState, PlayClickSoundRefusesAnythingButANonNegativeInteger) {
  const std::string prefix = "invalid arguments for command play_click_sound: key index: ";
  for (const Json& args :
       {Json{{"index", -1}}, Json{{"index", 1.5}}, Json{{"index", "2"}}, Json{{"index", nullptr}},
        Json{{"index", true}}, Json::object(), Json{{"Index", 2}}}) {
    const Call call = dispatch(*app_, "play_click_sound", args);
    ASSERT_TRUE(call.responder->error().has_value()) << args.dump();
    EXPECT_EQ(call.responder->error()->rfind(prefix, 0), 0u) << *call.responder->error();
    EXPECT_EQ(next_click(), std::nullopt) << args.dump();
  }
}

// The defaults are enabled and 21:00. Each setter writes the whole settings object, not just the
// changed key.
TEST_F(CommandsWithTheirState, ReminderSettersRewriteTheWholeFileAndRefusedTimesChangeNothing) {
  EXPECT_EQ(dispatch(*app_, "get_reminder_settings").responder->answer()->dump(),
            R"({"enabled":true,"time":"21:00"})");

  EXPECT_EQ(dispatch(*app_, "set_reminder_time", {{"time", "07:45"}}).responder->answer(),
            Json(nullptr));
  EXPECT_EQ(shell_test::read_text(reminder_file()), R"({"enabled":true,"time":"07:45"})");

  // A wrongly shaped time string is answered with null, not an error, and leaves the file as it
  // was; the last case contains non-ASCII bytes.
  for (const std::string refused :
       {"", "7:45", "07:45:00", "07-45", "0745 ", "07::5", "0\xC3\xA9:5"}) {
    EXPECT_EQ(dispatch(*app_, "set_reminder_time", {{"time", refused}}).responder->answer(),
              Json(nullptr));
  }
  EXPECT_EQ(shell_test::read_text(reminder_file()), R"({"enabled":true,"time":"07:45"})");

  // A number in place of the time string is an argument error, unlike a badly formed string.
  const Call number = dispatch(*app_, "set_reminder_time", {{"time", 745}});
  ASSERT_TRUE(number.responder->error().has_value());
  EXPECT_EQ(number.responder->error()->rfind(
                "invalid arguments for command set_reminder_time: key time: ", 0),
            0u);

  EXPECT_EQ(dispatch(*app_, "set_reminder_enabled", {{"enabled", false}}).responder->answer(),
            Json(nullptr));
  EXPECT_EQ(dispatch(*app_, "get_reminder_settings").responder->answer()->dump(),
            R"({"enabled":false,"time":"07:45"})");
  EXPECT_EQ(shell_test::read_text(reminder_file()), R"({"enabled":false,"time":"07:45"})");
}

// A refused time as the very first change must not create the settings file.
TEST_F(CommandsWithTheirState, RefusedTimeBeforeAnyChangeWritesNoFile) {
  EXPECT_EQ(dispatch(*app_, "set_reminder_time", {{"time", "7:45"}}).responder->answer(),
            Json(nullptr));
  EXPECT_FALSE(fs::exists(reminder_file()));
}

// The fixture starts autostart as true; the setter both changes the getter's answer and writes the
// file.
TEST_F(CommandsWithTheirState, AutostartSetterStoresTheChoice) {
  EXPECT_EQ(dispatch(*app_, "get_autostart_enabled").responder->answer(), Json(true));
  EXPECT_EQ(dispatch(*app_, "set_autostart_enabled", {{"enabled", false}}).responder->answer(),
            Json(nullptr));
  EXPECT_EQ(dispatch(*app_, "get_autostart_enabled").responder->answer(), Json(false));
  EXPECT_EQ(shell_test::read_text(data_home_.settings_dir() / "autostart-settings.json"),
            R"({"enabled":false})");
}

}  // namespace
