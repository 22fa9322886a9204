#pragma once
// Keeping count of a download as its pieces come: what the page is told of
// them, and how many bytes came lately. Both take the time from the caller,
// so a test drives them with times of its own.

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>

namespace host {

// libcurl hands a download over in pieces of a few KiB, thousands a second
// on a fast link, and each message to the page costs it a script run. The
// pieces are added up and let out at most once an interval, each sum the
// bytes since the one before; the first piece goes out at once, and what is
// held back at the end is the last message.
class ProgressBatch {
 public:
  using Clock = std::chrono::steady_clock;

  explicit ProgressBatch(Clock::duration interval) : interval_(interval) {}

  // Adds a piece; answers the sum to send now, or 0 while it waits.
  std::uint64_t add(std::uint64_t bytes, Clock::time_point now);
  // Without a new piece: the sum held back, once its interval has passed.
  std::uint64_t due(Clock::time_point now);
  // All that is held back, whatever the time: at the end of the download.
  std::uint64_t rest();

 private:
  const Clock::duration interval_;
  std::uint64_t pending_ = 0;
  std::optional<Clock::time_point> last_sent_;
};

// The bytes a transfer received over the last `window`, from one sample a
// second, so that a stall is seen whatever came before it. The effective
// window is between `window` and a second more.
class RecentBytes {
 public:
  using Clock = std::chrono::steady_clock;

  RecentBytes(Clock::duration window, Clock::time_point start);

  // `received` is the transfer's count since its start. Answers the bytes
  // that came within the window up to `now`, or nothing while less than a
  // whole window has passed since the start.
  std::optional<std::uint64_t> update(Clock::time_point now, std::uint64_t received);

 private:
  const Clock::duration window_;
  std::deque<std::pair<Clock::time_point, std::uint64_t>> samples_;  // oldest first
};

}  // namespace host
