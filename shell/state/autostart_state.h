#pragma once
#include <mutex>

namespace shell {

// The stored start-at-login choice (what the user chose, not what the system
// holds). The setter holds the lock across the file write and the login-item
// call.
struct AutostartState {
  explicit AutostartState(bool on) : enabled(on) {}
  std::mutex mutex;  // guards enabled
  bool enabled;
};

}  // namespace shell
