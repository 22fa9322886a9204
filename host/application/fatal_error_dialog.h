#pragma once
// The dialog that tells the user why the program ends: a program started
// from the menu or at login has no terminal, so its line on standard error
// reaches no one. show_fatal_error (host/app.h) shows it; the application
// names the dialogs after the program it runs.

#include <string>

namespace host {

// The title of every later dialog; before any call, the executable's name.
void name_fatal_error_dialogs(std::string program_name);

}  // namespace host
