#include "host/core/retry_delays.h"

#include <algorithm>

namespace host {

RetryDelays::RetryDelays(std::chrono::milliseconds first, std::chrono::milliseconds longest)
    : first_(std::min(first, longest)), longest_(longest), coming_(first_) {}

std::chrono::milliseconds RetryDelays::next() {
  const std::chrono::milliseconds wait = coming_;
  // Halving the ceiling first keeps the doubling from overflowing.
  coming_ = coming_ > longest_ / 2 ? longest_ : coming_ * 2;
  return wait;
}

void RetryDelays::reset() { coming_ = first_; }

}  // namespace host
