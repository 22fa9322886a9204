#include "host/core/update/transfer_progress.h"

namespace host {

std::uint64_t ProgressBatch::add(std::uint64_t bytes, Clock::time_point now) {
  pending_ += bytes;
  return due(now);
}

std::uint64_t ProgressBatch::due(Clock::time_point now) {
  if (pending_ == 0 || (last_sent_ && now - *last_sent_ < interval_)) return 0;
  last_sent_ = now;
  return rest();
}

std::uint64_t ProgressBatch::rest() {
  const std::uint64_t sum = pending_;
  pending_ = 0;
  return sum;
}

RecentBytes::RecentBytes(Clock::duration window, Clock::time_point start) : window_(window) {
  samples_.emplace_back(start, 0);
}

std::optional<std::uint64_t> RecentBytes::update(Clock::time_point now, std::uint64_t received) {
  if (now - samples_.back().first >= std::chrono::seconds(1)) samples_.emplace_back(now, received);
  const auto window_start = now - window_;
  // The newest sample at or before the window's start is the one to count
  // from; the ones before it are no longer needed.
  while (samples_.size() > 1 && samples_[1].first <= window_start) samples_.pop_front();
  if (samples_.front().first > window_start) return std::nullopt;
  // libcurl counts again from zero after a redirect.
  const std::uint64_t before = samples_.front().second;
  return received >= before ? received - before : received;
}

}  // namespace host
