/*
 * True only when some argument after the program name is exactly --automation, and only in builds
 * with automation support.
 */
#include <string_view>

#include "host/app.h"

namespace host {

bool automation_requested([[maybe_unused]] int argc, [[maybe_unused]] char** argv) {
#ifdef TOVALI_AUTOMATION
  for (int index = 1; index < argc; ++index)
    if (argv[index] && std::string_view(argv[index]) == "--automation") return true;
#endif
  return false;
}

}  // namespace host
