#pragma once
// The native commands the pages call by name. dispatch_command is the one
// command handler the host runs, on the main thread, for each call.

#include <filesystem>

#include "host/app.h"

namespace shell {

// Takes charge of one of the program's commands (answering it now, or later
// for refresh_icon_registration) and returns true; returns false for any
// other name, compared byte for byte, so the host answers not-found.
bool dispatch_command(host::App& app, host::CommandCall& call);

// get_click_audio's answer for the sound file at `file`: its bytes as a JSON
// array of numbers, e.g. [82,73,70]; the read error names the path.
host::Result<host::Json> click_audio_answer(const std::filesystem::path& file);

}  // namespace shell
