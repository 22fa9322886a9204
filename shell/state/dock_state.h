#pragma once
#include <mutex>

namespace shell {

// Whether the program shows in the Dock, a choice of the Apple desktop only.
// Nothing on this platform registers it, so its two commands always fail.
struct DockState {
  std::mutex mutex;  // guards enabled
  bool enabled = true;
};

}  // namespace shell
