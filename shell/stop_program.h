#pragma once
// The end for what only a broken build can cause.

#include <string_view>

namespace shell {

// Stops the program at once: `text` on standard error, exit status 1.
[[noreturn]] void stop_program(std::string_view text);

}  // namespace shell
