#pragma once
#include <mutex>

namespace shell {

// The click-sound flag: on at every start, never saved. The page reads it
// with get_sound_enabled; the tray's Sound item flips it.
struct SoundState {
  explicit SoundState(bool on) : enabled(on) {}
  std::mutex mutex;  // guards enabled; held only for one read or one flip
  bool enabled;
};

}  // namespace shell
