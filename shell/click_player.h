#pragma once
#include <cstdint>

#include "shell/queue.h"

namespace shell {

// The sending end of the click player's queue of click numbers (sound i =
// number modulo 5). Registered only when the player runs, so
// play_click_sound fails while it is missing.
struct ClickPlayer {
  QueueSender<std::uint64_t> sender;
};

}  // namespace shell
