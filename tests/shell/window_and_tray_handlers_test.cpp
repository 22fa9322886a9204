/*
 * Exercises the tray menu and main window handlers on a real app whose sound flag starts enabled.
 * Choosing the sound item flips the flag and its check mark, and near-miss ids are ignored. A
 * close request is vetoed and becomes a hide. Moves reach the window-state file through the saver
 * thread, while resize and focus events leave the window untouched.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/tray.h"
#include "src/sound_state.h"
#include "src/tray_menu.h"
#include "src/window_placement.h"
#include "src/window_state_saver.h"
#include "tests/shell/fake_window.h"
#include "tests/shell/real_app.h"

namespace {

using namespace std::chrono_literals;

// The tray's "sound" item, keeping every check mark it was given.
class CheckItem : public host::MenuItem {
 public:
  const std::string& id() const override { return id_; }
  host::Result<void> set_checked(bool checked) override {
    marks.push_back(checked);
    return {};
  }
  // With no marks yet the item reads as checked, matching the flag's starting value.
  host::Result<bool> is_checked() const override { return marks.empty() || marks.back(); }
  host::Result<void> set_text(std::string) override { return {}; }
  std::vector<bool> marks;

 private:
  std::string id_ = "sound";
};

class Handlers : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = shell_test::build_real_app(
        [](host::Builder& builder) { builder.manage(std::make_shared<shell::SoundState>(true)); });
    ASSERT_NE(app_, nullptr);
  }
  bool sound_flag() {
    auto state = app_->state().get<shell::SoundState>();
    // Reads the flag while holding the state's own mutex.
    std::lock_guard lock(state->mutex);
    return state->enabled;
  }
  shell_test::ScratchDataHome data_home_;
  std::unique_ptr<host::App> app_;
};

TEST_F(Handlers, ChoosingSoundTwiceFlipsTheFlagOffAndOnAndTheCheckMarkFollows) {
  CheckItem item;
  shell::handle_tray_menu_event(*app_, "sound", item);
  EXPECT_FALSE(sound_flag());
  shell::handle_tray_menu_event(*app_, "sound", item);
  EXPECT_TRUE(sound_flag());
  EXPECT_EQ(item.marks, (std::vector<bool>{false, true}));
}

TEST_F(Handlers, OtherMenuIdsLeaveTheFlagAlone) {
  CheckItem item;
  // Case, a trailing space, an empty id or another item's id must not match "sound".
  for (const char* id : {"Sound", "sound ", "", "settings"}) shell::handle_tray_menu_event(*app_, id, item);
  EXPECT_TRUE(sound_flag());
  EXPECT_TRUE(item.marks.empty());
}

TEST_F(Handlers, ACloseRequestIsRefusedAndTheKeypadHidden) {
  shell_test::FakeWindow keypad;
  keypad.visible = true;
  bool prevented = false;
  host::WindowEvent close{host::WindowEvent::Kind::CloseRequested, {}, {}, &prevented};
  shell::handle_main_window_event(*app_, keypad, close);
  EXPECT_TRUE(prevented);
  EXPECT_EQ(keypad.calls, std::vector<std::string>{"hide"});
}

TEST_F(Handlers, MovesReachTheSettingsFileOnceTheKeypadRestsAndOtherEventsDoNothing) {
  // The saver must run before the moves, so it can write the last one once they stop.
  shell::spawn_window_state_saver();
  shell_test::FakeWindow keypad;
  for (std::int32_t x : {10, 20, 30}) {
    shell::handle_main_window_event(*app_, keypad, {host::WindowEvent::Kind::Moved, {x, -x}, {}, nullptr});
    shell::handle_main_window_event(*app_, keypad, {host::WindowEvent::Kind::Resized, {}, {400, 400}, nullptr});
    shell::handle_main_window_event(*app_, keypad, {host::WindowEvent::Kind::Focused, {}, {}, nullptr});
  }
  EXPECT_TRUE(keypad.calls.empty());

  const auto file = data_home_.settings_dir() / "window-state.json";
  std::string text;
  // The saver writes on another thread, so this polls every 50 ms for up to 60 tries, about three
  // seconds, until the file has content.
  for (int i = 0; i < 60 && text.empty(); ++i) {
    std::this_thread::sleep_for(50ms);
    text = shell_test::read_text(file);
  }
  EXPECT_EQ(text, R"({"x":30,"y":-30})");
}

}  // namespace
