#pragma once
// The keypad window "main": the one way to find it, its placement at start,
// the show-or-hide toggle of the tray and the shortcut, and what its events
// do (a close request hides it, every move goes to the position saver).
// Every failure here is absorbed.

#include <memory>
#include <string_view>

#include "host/app.h"

namespace shell {

inline constexpr std::string_view kMainWindowLabel = "main";

// The window "main" when it holds the web view "main"; null otherwise.
std::shared_ptr<host::Window> find_main_window(host::App& app);

// The placement at start: reads "window-state.json" and places the window.
void restore_main_window_position(host::App& app, host::Window& window);

// Hides a visible window; shows and focuses one that is hidden or whose
// visibility cannot be read.
void toggle_window(host::Window& window);
// The same for the keypad; nothing when there is no keypad.
void toggle_main_window(host::App& app);

// The keypad's event handler: a close request is refused and the window
// hidden; each move is queued for the position saver, carrying the file it
// will be written to.
void handle_main_window_event(host::App& app, host::Window& window, const host::WindowEvent& event);

}  // namespace shell
