#pragma once
// The end for what only a broken build can cause.

#include <string_view>

namespace shell {

// Stops the program: `text` on standard error and, where there is a display,
// in a dialog (host::show_fatal_error); once that is closed, exit status 1.
// Main thread only.
[[noreturn]] void stop_program(std::string_view text);

}  // namespace shell
