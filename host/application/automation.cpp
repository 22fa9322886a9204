#include <string_view>

#include "host/app.h"

namespace host {

bool automation_requested(int argc, char** argv) {
#ifdef TOVALI_AUTOMATION
  for (int index = 1; index < argc; ++index)
    if (argv[index] && std::string_view(argv[index]) == "--automation") return true;
  return false;
#else
  (void)argc;
  (void)argv;
  return false;
#endif
}

}  // namespace host
