/*
 * Checks that host::RetryDelays::next() gives the wait before each retry: it starts at the first
 * wait, doubles on each call and then stays at the longest, and reset() starts the sequence over.
 * The helper first_waits draws waits in order, so each expectation is the exact start of the
 * sequence.
 */
#include "host/core/retry_delays.h"

#include <chrono>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Waits = std::vector<std::chrono::milliseconds>;

Waits first_waits(host::RetryDelays& delays, std::size_t count) {
  Waits waits;
  for (std::size_t i = 0; i < count; ++i) waits.push_back(delays.next());
  return waits;
}

TEST(RetryDelays, DoubleFromTheFirstWaitAndStayAtTheLongest) {
  const struct {
    std::chrono::milliseconds first;
    std::chrono::milliseconds longest;
    Waits expected;
  } cases[] = {
      {100ms, 5000ms, {100ms, 200ms, 400ms, 800ms, 1600ms, 3200ms, 5000ms, 5000ms, 5000ms}},
      // A ceiling the doubling meets exactly.
      {250ms, 1000ms, {250ms, 500ms, 1000ms, 1000ms}},
      {5000ms, 5000ms, {5000ms, 5000ms}},
      // A first wait past the ceiling waits the ceiling.
      {8000ms, 5000ms, {5000ms, 5000ms}},
      // Near the type's end the doubling stops at the ceiling instead of wrapping.
      {std::chrono::milliseconds::max() / 2,
       std::chrono::milliseconds::max(),
       {std::chrono::milliseconds::max() / 2, std::chrono::milliseconds::max() - 1ms,
        std::chrono::milliseconds::max()}},
  };
  // Each case builds its own RetryDelays, so no doubling carries over between cases. In the last
  // case max / 2 doubles to max - 1, because max is odd, and the next doubling is held at max.
  for (const auto& c : cases) {
    host::RetryDelays delays(c.first, c.longest);
    EXPECT_EQ(first_waits(delays, c.expected.size()), c.expected)
        << c.first.count() << " ms to " << c.longest.count() << " ms";
  }
}

TEST(RetryDelays, ResetStartsAgainFromTheFirstWait) {
  host::RetryDelays delays(100ms, 5000ms);
  // Eight draws reach the 5000 ms ceiling, so the check shows that reset leaves the ceiling as
  // well.
  first_waits(delays, 8);
  delays.reset();
  EXPECT_EQ(first_waits(delays, 3), (Waits{100ms, 200ms, 400ms}));
}

}  // namespace
