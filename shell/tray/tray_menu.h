#pragma once
// The tray icon, its three-item menu and the global shortcut's handler: the
// user's ways to bring the hidden keypad back, switch the click sounds and
// quit.

#include <memory>
#include <string_view>
#include <vector>

#include "host/services/shortcut_service.h"
#include "host/services/tray_service.h"

namespace shell {

inline constexpr std::string_view kToggleShortcut = "ctrl+alt+space";

// "toggle" ("Show/Hide", hint "ctrl+alt+space"), "sound" (the check item
// "Sound", built checked) and "quit" ("Quit Tovali Mood Tracker").
std::vector<host::MenuItemOptions> tray_menu_items();

struct KeypadTrayMenu {
  std::shared_ptr<host::Menu> menu;
  // Kept for the life of the program: the menu handler sets its check mark.
  std::shared_ptr<host::MenuItem> sound_item;
};
host::Result<KeypadTrayMenu> build_tray_menu(host::TrayService& tray);

// The embedded tray picture decoded to RGBA; a picture that does not decode
// stops the program with "tray icon must decode" and the decoder's error.
host::RgbaImage tray_icon_image();

// Puts up the tray icon with its menu and handlers; the host keeps it.
host::Result<void> build_tray_icon(host::TrayService& tray, const KeypadTrayMenu& menu);

// "quit" ends the program with status 0; "sound" flips the click-sound flag,
// sets the check mark and tells every page with "sound-toggled"; "toggle"
// shows or hides the keypad; any other id does nothing.
void handle_tray_menu_event(host::App& app, std::string_view item_id, host::MenuItem& sound_item);
// A left-button release toggles the keypad; every other pointer event does
// nothing (the right button's menu is the tray service's own).
void handle_tray_icon_event(host::App& app, const host::TrayIconEvent& event);
// A press toggles the keypad; a release does nothing.
void handle_toggle_shortcut(host::App& app, const host::Shortcut& shortcut,
                            host::ShortcutState state);

}  // namespace shell
