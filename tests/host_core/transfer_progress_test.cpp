// A download's count as its pieces come: the page's progress messages, and
// the bytes of the last window that show a stall.

#include "host/core/update/transfer_progress.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const Clock::time_point kStart{};

TEST(ProgressBatch, SendsTheFirstPieceAtOnceThenAtMostOneSumAnIntervalAndTheRestAtTheEnd) {
  struct Piece {
    std::chrono::milliseconds at;
    std::uint64_t bytes;  // 0: no piece, a progress call only
    std::uint64_t sent;   // what goes to the page then
  };
  const std::vector<Piece> pieces = {
      {0ms, 16384, 16384},    // the first at once
      {1ms, 16384, 0},        // held
      {50ms, 16384, 0},       // held
      {99ms, 0, 0},           // a call without a piece, still within the interval
      {100ms, 16384, 49152},  // the interval since the last has passed: all three held
      {150ms, 100, 0},       {260ms, 0, 100},  // a silence lets out what was held
      {261ms, 0, 0},                           // nothing held
      {300ms, 7, 0},
  };
  host::ProgressBatch batch(100ms);
  std::uint64_t received = 0, sent = 0;
  for (const auto& piece : pieces) {
    SCOPED_TRACE(piece.at.count());
    const auto now = kStart + piece.at;
    const std::uint64_t out = piece.bytes ? batch.add(piece.bytes, now) : batch.due(now);
    EXPECT_EQ(out, piece.sent);
    received += piece.bytes;
    sent += out;
  }
  // The end lets out the rest, whatever the time: every byte told once.
  EXPECT_EQ(batch.rest(), 7u);
  EXPECT_EQ(batch.rest(), 0u);
  EXPECT_EQ(sent + 7, received);
}

TEST(ProgressBatch, ManyPiecesMakeAboutTenMessagesASecond) {
  host::ProgressBatch batch(100ms);
  int messages = 0;
  std::uint64_t sent = 0;
  // 16,384 pieces of 16 KiB (256 MiB) over 4 s.
  for (int n = 0; n < 16384; ++n)
    if (auto sum = batch.add(16384, kStart + std::chrono::microseconds(n * 4'000'000LL / 16384))) {
      ++messages;
      sent += sum;
    }
  if (auto sum = batch.rest()) {
    ++messages;
    sent += sum;
  }
  EXPECT_EQ(sent, 256u << 20);
  EXPECT_LE(messages, 42);
}

TEST(RecentBytes, CountsOnlyTheLastWindowWhateverCameBefore) {
  struct Call {
    std::chrono::milliseconds at;
    std::uint64_t received;  // since the start
    std::optional<std::uint64_t> recent;
  };
  const std::vector<Call> calls = {
      {0ms, 0, std::nullopt},
      {500ms, 6 << 20, std::nullopt},  // a fast start
      {1000ms, 6 << 20, std::nullopt},
      {2000ms, 6 << 20, std::nullopt},
      {4999ms, 6 << 20, std::nullopt},  // less than a whole window since the start
      {5000ms, 6 << 20, 6 << 20},       // counted from the start
      {5500ms, 6 << 20, 6 << 20},       // still counted from the start
      {6000ms, 6 << 20, 0},             // from the sample at 1 s, after the fast start: silence
      {8000ms, (6 << 20) + 10, 10},
      {9500ms, (6 << 20) + 10, 10},
      {14000ms, (6 << 20) + 10, 0},
      {14500ms, 3, 3},  // counted again from zero, as after a redirect
  };
  host::RecentBytes recent(5s, kStart);
  for (const auto& call : calls) {
    SCOPED_TRACE(call.at.count());
    EXPECT_EQ(recent.update(kStart + call.at, call.received), call.recent);
  }
}

}  // namespace
