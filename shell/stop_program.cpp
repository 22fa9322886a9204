/*
 * Reports the text on standard error, flushed before the blocking dialog, then exits with status
 * 1.
 */
#include "shell/stop_program.h"

#include <cstdio>
#include <cstdlib>

#include "host/app.h"

namespace shell {

void stop_program(std::string_view text) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
  std::fflush(stderr);
  host::show_fatal_error(text);
  std::exit(1);
}

}  // namespace shell
