/*
 * Builds the tray's menu and icon and routes their clicks and the global shortcut to the keypad,
 * the click-sound flag and program exit. build_tray_menu creates the items from tray_menu_items
 * and keeps the Sound item; build_tray_icon captures that item in the menu handler, so
 * handle_tray_menu_event can flip the SoundState flag and update the check mark together.
 */
#include "shell/tray/tray_menu.h"

#include <mutex>
#include <string>

#include "shell/keypad_window/main_window.h"
#include "shell/state/sound_state.h"
#include "shell/stop_program.h"
#include "shell/tray/tray_picture.h"

namespace shell {

std::vector<host::MenuItemOptions> tray_menu_items() {
  host::MenuItemOptions toggle;
  toggle.id = "toggle";
  toggle.text = "Show/Hide";
  toggle.accelerator = std::string(kToggleShortcut);

  host::MenuItemOptions sound;
  sound.id = "sound";
  sound.text = "Sound";
  sound.check = true;
  sound.checked = true;  // a fixed choice, not read from the flag (also on at start)

  host::MenuItemOptions quit;
  quit.id = "quit";
  quit.text = "Quit Tovali Mood Tracker";

  return {toggle, sound, quit};
}

host::Result<KeypadTrayMenu> build_tray_menu(host::TrayService& tray) {
  std::vector<std::shared_ptr<host::MenuItem>> items;
  std::shared_ptr<host::MenuItem> sound_item;
  for (auto& options : tray_menu_items()) {
    // Checked before the move, because options is left in an unspecified state once
    // create_menu_item takes it.
    const bool is_sound = options.id == "sound";
    auto item = tray.create_menu_item(std::move(options));
    // Any failing item aborts the whole menu; the items already created are dropped with the
    // vector.
    if (!item) return item.error();
    if (is_sound) sound_item = item.value();
    items.push_back(std::move(item.value()));
  }
  auto menu = tray.create_menu(std::move(items));
  if (!menu) return menu.error();
  return KeypadTrayMenu{std::move(menu.value()), std::move(sound_item)};
}

host::RgbaImage tray_icon_image() {
  auto image = host::decode_png(tray_picture_png());
  if (!image) stop_program("tray icon must decode: " + image.error().message);
  return std::move(image.value());
}

host::Result<void> build_tray_icon(host::TrayService& tray, const KeypadTrayMenu& menu) {
  host::TrayIconSettings settings;
  settings.icon = tray_icon_image();
  settings.tooltip = "Tovali Mood Tracker";
  settings.menu = menu.menu;
  // The left button is left to on_icon_event, which toggles the keypad, while the right button
  // opens the menu.
  settings.menu_on_left_click = false;
  settings.menu_on_right_click = true;
  // The lambda holds its own shared handle, keeping the Sound item alive for as long as the
  // handler.
  settings.on_menu_event = [sound_item = menu.sound_item](host::App& app,
                                                          const std::string& item_id) {
    handle_tray_menu_event(app, item_id, *sound_item);
  };
  settings.on_icon_event = handle_tray_icon_event;
  auto icon = tray.create_tray_icon(std::move(settings));
  if (!icon) return icon.error();
  return {};
}

void handle_tray_menu_event(host::App& app, std::string_view item_id, host::MenuItem& sound_item) {
  if (item_id == "quit") {
    app.exit(0);
  } else if (item_id == "sound") {
    auto state = app.state().get<SoundState>();
    // Without a registered SoundState the click does nothing and the check mark stays as it was.
    if (!state) return;
    bool now_on;
    {
      std::lock_guard lock(state->mutex);
      state->enabled = !state->enabled;
      now_on = state->enabled;
    }
    // The lock is released before anyone else is told.
    static_cast<void>(sound_item.set_checked(now_on));
    static_cast<void>(app.emit("sound-toggled", host::Json(now_on)));
  } else if (item_id == "toggle") {
    toggle_main_window(app);
  }
}

void handle_tray_icon_event(host::App& app, const host::TrayIconEvent& event) {
  // Only the release of a left click toggles, so one click toggles the keypad once.
  if (event.kind == host::TrayIconEvent::Kind::Click && event.button == host::MouseButton::Left &&
      event.state == host::ButtonState::Released)
    toggle_main_window(app);
}

void handle_toggle_shortcut(host::App& app, const host::Shortcut&, host::ShortcutState state) {
  if (state == host::ShortcutState::Pressed) toggle_main_window(app);
}

}  // namespace shell
