/*
 * Drives the shell's tray, window and shortcut handlers against a real app whose sound flag starts
 * enabled. Handlers checks the sound menu toggle through a recording menu item. It also checks
 * that a close request is vetoed and turned into a hide, and that moves reach the window-state
 * file through the saver thread while resize and focus events leave the window untouched.
 * ToggleHandlers adds a real window labelled main, so tray icon clicks, the toggle shortcut and
 * the Show/Hide item can be checked against the window's own visibility.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/services/shortcut_service.h"
#include "host/services/tray_service.h"
#include "shell/keypad_window/main_window.h"
#include "shell/keypad_window/window_state_saver.h"
#include "shell/state/sound_state.h"
#include "shell/tray/tray_menu.h"
#include "tests/shell/fake_window.h"
#include "tests/shell/real_app.h"

namespace {

using namespace std::chrono_literals;

// The tray's "sound" item, keeping every check mark it was given.
class CheckItem : public host::MenuItem {
 public:
  const std::string& id() const override { return id_; }
  // Records every call in order, so a test can check how often the handler set the mark and with
  // which values.
  host::Result<void> set_checked(bool checked) override {
    marks.push_back(checked);
    return {};
  }
  // With no marks yet the item reads as checked, matching the sound flag the fixture starts as
  // true.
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
  // Declared before app_, so the scratch data home outlives the app during teardown.
  shell_test::ScratchDataHome data_home_;
  std::unique_ptr<host::App> app_;
};

TEST_F(Handlers, ChoosingSoundTwiceFlipsTheFlagOffAndOnAndTheCheckMarkFollows) {
  CheckItem item;
  shell::handle_tray_menu_event(*app_, "sound", item);
  EXPECT_FALSE(sound_flag());
  shell::handle_tray_menu_event(*app_, "sound", item);
  EXPECT_TRUE(sound_flag());
  // Each selection flips the flag and sets the mark to the new value, giving false then true.
  EXPECT_EQ(item.marks, (std::vector<bool>{false, true}));
}

TEST_F(Handlers, OtherMenuIdsLeaveTheFlagAlone) {
  CheckItem item;
  // Ids differing from "sound" only by case or a trailing space, an empty id and another item's id
  // must all be ignored.
  for (const char* id : {"Sound", "sound ", "", "settings"})
    shell::handle_tray_menu_event(*app_, id, item);
  EXPECT_TRUE(sound_flag());
  EXPECT_TRUE(item.marks.empty());
}

TEST_F(Handlers, ACloseRequestIsRefusedAndTheKeypadHidden) {
  shell_test::FakeWindow keypad;
  keypad.visible = true;
  bool prevented = false;
  // The handler reports its veto by writing through the prevented pointer.
  host::WindowEvent close{host::WindowEvent::Kind::CloseRequested, {}, {}, &prevented};
  shell::handle_main_window_event(*app_, keypad, close);
  EXPECT_TRUE(prevented);
  EXPECT_EQ(keypad.calls, std::vector<std::string>{"hide"});
}

TEST_F(Handlers, MovesReachTheSettingsFileOnceTheKeypadRestsAndOtherEventsDoNothing) {
  // The saver must be running before the moves arrive. Only the last position, 30,-30, is expected
  // to be written once the moves stop.
  shell::spawn_window_state_saver();
  shell_test::FakeWindow keypad;
  for (std::int32_t x : {10, 20, 30}) {
    shell::handle_main_window_event(*app_, keypad,
                                    {host::WindowEvent::Kind::Moved, {x, -x}, {}, nullptr});
    shell::handle_main_window_event(*app_, keypad,
                                    {host::WindowEvent::Kind::Resized, {}, {400, 400}, nullptr});
    shell::handle_main_window_event(*app_, keypad,
                                    {host::WindowEvent::Kind::Focused, {}, {}, nullptr});
  }
  // Move, resize and focus events never call the window itself.
  EXPECT_TRUE(keypad.calls.empty());

  // The write happens on the saver's own thread, so the test waits up to 30 seconds for the file.
  EXPECT_EQ(shell_test::wait_for_file_text(data_home_.settings_dir() / "window-state.json", 30s),
            R"({"x":30,"y":-30})");
}

// A real keypad window "main", so the handlers' toggles can be seen in what
// the window reports.
class ToggleHandlers : public Handlers {
 protected:
  void SetUp() override {
    Handlers::SetUp();
    // A fatal assertion inside Handlers::SetUp only returns from that call, so the app is checked
    // again before it is used.
    ASSERT_NE(app_, nullptr);
    host::WindowSettings keypad;
    keypad.label = "main";
    keypad.title = "keypad";
    keypad.inner_size = {350, 310};
    auto created = app_->create_window(keypad);
    ASSERT_TRUE(created.ok()) << created.error().message;
    keypad_ = created.value();
  }
  void TearDown() override {
    // Runs only if SetUp got as far as creating the window; the destroy result is discarded.
    if (keypad_) static_cast<void>(keypad_->destroy());
  }
  bool visible() {
    auto shown = keypad_->is_visible();
    EXPECT_TRUE(shown.ok());
    // A failed visibility query records a failure and counts as hidden.
    return shown.ok() && shown.value();
  }
  std::shared_ptr<host::Window> keypad_;
};

TEST_F(ToggleHandlers, OnlyALeftButtonReleaseOnTheIconTogglesTheKeypad) {
  using Kind = host::TrayIconEvent::Kind;
  using Button = host::MouseButton;
  using State = host::ButtonState;
  struct Case {
    std::string name;
    host::TrayIconEvent event;
    bool toggles;
  };
  const std::vector<Case> cases{
      {"left release", {Kind::Click, Button::Left, State::Released}, true},
      {"left press", {Kind::Click, Button::Left, State::Pressed}, false},
      {"right release", {Kind::Click, Button::Right, State::Released}, false},
      {"middle release", {Kind::Click, Button::Middle, State::Released}, false},
      {"left double click", {Kind::DoubleClick, Button::Left, State::Released}, false},
      {"pointer enters", {Kind::Enter, Button::Left, State::Released}, false},
      {"pointer moves", {Kind::Move, Button::Left, State::Released}, false},
      {"pointer leaves", {Kind::Leave, Button::Left, State::Released}, false},
  };
  // Running every case from both a shown and a hidden start tells a real toggle apart from a plain
  // show or hide.
  for (const bool start_visible : {true, false}) {
    for (const auto& c : cases) {
      // Visibility is reset before each case, so one case's toggle cannot carry into the next.
      ASSERT_TRUE((start_visible ? keypad_->show() : keypad_->hide()).ok());
      shell::handle_tray_icon_event(*app_, c.event);
      EXPECT_EQ(visible(), c.toggles ? !start_visible : start_visible)
          << c.name << (start_visible ? " on a shown keypad" : " on a hidden keypad");
    }
  }
}

TEST_F(ToggleHandlers, TheShortcutTogglesOnPressOnlyAndShowHideDoesTheSame) {
  const host::Shortcut shortcut{"ctrl+alt+space"};
  CheckItem item;
  ASSERT_TRUE(keypad_->show().ok());

  // Only Pressed toggles and Released is ignored, so one press-and-release of the shortcut toggles
  // once.
  shell::handle_toggle_shortcut(*app_, shortcut, host::ShortcutState::Pressed);
  EXPECT_FALSE(visible()) << "a press hides the shown keypad";
  shell::handle_toggle_shortcut(*app_, shortcut, host::ShortcutState::Released);
  EXPECT_FALSE(visible()) << "a release does nothing";
  shell::handle_toggle_shortcut(*app_, shortcut, host::ShortcutState::Pressed);
  EXPECT_TRUE(visible()) << "a press shows the hidden keypad";

  shell::handle_tray_menu_event(*app_, "toggle", item);
  EXPECT_FALSE(visible()) << "Show/Hide hides the shown keypad";
  shell::handle_tray_menu_event(*app_, "toggle", item);
  EXPECT_TRUE(visible()) << "Show/Hide shows the hidden keypad";
  // The toggle item never touches the check mark it is handed.
  EXPECT_TRUE(item.marks.empty());
}

}  // namespace
