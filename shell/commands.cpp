#include "shell/commands.h"

#include <mutex>
#include <string_view>

#include "host/bridge/command_args.h"
#include "host/services/autostart_service.h"
#include "shell/database/mood_database.h"
#include "shell/keypad_window/settings_window.h"
#include "shell/settings/autostart_settings.h"
#include "shell/settings/dock_settings.h"
#include "shell/settings/reminder_settings.h"
#include "shell/settings/whole_file.h"
#include "shell/sound/click_player.h"
#include "shell/state/autostart_state.h"
#include "shell/state/dock_state.h"
#include "shell/state/reminder_state.h"
#include "shell/state/sound_state.h"

namespace shell {
namespace {

using host::App;
using host::CommandCall;
using host::Json;
using host::Result;

// Each body assembles its parameters in the documented order and stops at the
// first that fails, so a missing state is reported before a bad argument.
using CommandBody = Result<Json> (*)(App& app, const CommandCall& call);

Result<Json> get_db_url(App&, const CommandCall&) { return Json(database_url()); }

Result<Json> get_click_audio(App& app, const CommandCall&) {
  auto file = app.paths().resolve_resource("resources/click-0.wav");
  if (!file) return file.error();
  return click_audio_answer(file.value());
}

Result<Json> play_click_sound(App& app, const CommandCall& call) {
  auto player = host::state_param<ClickPlayer>(app, call, "player");
  if (!player) return player.error();
  auto index = host::arg_u64(call, "index");
  if (!index) return index.error();
  // A player that has ended (no audio output) drops the click silently.
  static_cast<void>(player.value()->sender.send(index.value() % kClickSoundCount));
  return Json(nullptr);
}

Result<Json> get_reminder_settings(App& app, const CommandCall& call) {
  auto state = host::state_param<ReminderState>(app, call, "state");
  if (!state) return state.error();
  ReminderSettings copy;
  {
    std::lock_guard lock(state.value()->mutex);
    copy = state.value()->settings;
  }
  return Json{{"enabled", copy.enabled}, {"time", copy.time}};
}

Result<Json> set_reminder_time(App& app, const CommandCall& call) {
  auto state = host::state_param<ReminderState>(app, call, "state");
  if (!state) return state.error();
  auto time = host::arg_string(call, "time");
  if (!time) return time.error();
  // A refused text changes nothing and is not reported.
  if (!is_acceptable_reminder_time(time.value())) return Json(nullptr);
  std::lock_guard lock(state.value()->mutex);
  state.value()->settings.time = std::move(time.value());
  save_reminder_settings(app.paths(), state.value()->settings);
  return Json(nullptr);
}

// Where each record keeps its flag `enabled`.
bool& flag_of(SoundState& state) { return state.enabled; }
bool& flag_of(AutostartState& state) { return state.enabled; }
bool& flag_of(DockState& state) { return state.enabled; }
bool& flag_of(ReminderState& state) { return state.settings.enabled; }

// How a record is stored once its flag changed, under the record's mutex.
void save_reminder(App& app, const ReminderState& state) {
  save_reminder_settings(app.paths(), state.settings);
}
void save_dock(App& app, const DockState& state) { save_dock_settings(app.paths(), state.enabled); }
// The file first, then the login item. A refused login item is not
// reported: the stored choice is what the user sees.
void save_autostart(App& app, const AutostartState& state) {
  save_autostart_settings(app.paths(), state.enabled);
  if (auto* login_item = app.service<host::AutostartService>()) {
    static_cast<void>(state.enabled ? login_item->enable() : login_item->disable());
  }
}

// The reader copies a record's flag under the record's mutex; the writer
// sets it and stores the record under the same lock.
template <class State>
Result<Json> get_flag(App& app, const CommandCall& call) {
  auto state = host::state_param<State>(app, call, "state");
  if (!state) return state.error();
  std::lock_guard lock(state.value()->mutex);
  return Json(flag_of(*state.value()));
}

template <class State, void (*save)(App&, const State&)>
Result<Json> set_flag(App& app, const CommandCall& call) {
  auto state = host::state_param<State>(app, call, "state");
  if (!state) return state.error();
  auto enabled = host::arg_bool(call, "enabled");
  if (!enabled) return enabled.error();
  std::lock_guard lock(state.value()->mutex);
  flag_of(*state.value()) = enabled.value();
  save(app, *state.value());
  return Json(nullptr);
}

Result<Json> open_settings_window_command(App& app, const CommandCall&) {
  auto opened = open_settings_window(app);
  if (!opened) return opened.error();
  return Json(nullptr);
}

struct Command {
  std::string_view name;
  CommandBody body;
};

// Its length counts itself; a row added here is all a new command needs.
constexpr Command kSynchronousCommands[]{
    {"get_db_url", get_db_url},
    {"get_sound_enabled", get_flag<SoundState>},
    {"get_click_audio", get_click_audio},
    {"play_click_sound", play_click_sound},
    {"get_reminder_settings", get_reminder_settings},
    {"set_reminder_enabled", set_flag<ReminderState, save_reminder>},
    {"set_reminder_time", set_reminder_time},
    {"get_autostart_enabled", get_flag<AutostartState>},
    {"set_autostart_enabled", set_flag<AutostartState, save_autostart>},
    {"get_dock_enabled", get_flag<DockState>},
    {"set_dock_enabled", set_flag<DockState, save_dock>},
    {"open_settings_window", open_settings_window_command},
};

// The one asynchronous command: it runs on the worker pool and has no work
// to do on this desktop; the update banner waits for its answer before it
// relaunches.
void refresh_icon_registration(App& app, const CommandCall& call) {
  app.spawn([responder = call.responder] { responder->resolve(nullptr); });
}

}  // namespace

host::Result<host::Json> click_audio_answer(const std::filesystem::path& file) {
  auto bytes = read_whole_file(file);
  if (!bytes) return bytes.error();
  Json answer = Json::array();
  for (const char byte : bytes.value()) answer.push_back(static_cast<unsigned char>(byte));
  return answer;
}

bool dispatch_command(host::App& app, host::CommandCall& call) {
  if (call.name == "refresh_icon_registration") {
    refresh_icon_registration(app, call);
    return true;
  }
  for (const Command& command : kSynchronousCommands) {
    if (command.name != call.name) continue;
    auto answer = command.body(app, call);
    if (answer)
      call.responder->resolve(std::move(answer.value()));
    else
      call.responder->reject(answer.error().message);
    return true;
  }
  return false;
}

}  // namespace shell
