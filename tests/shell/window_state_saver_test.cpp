#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "shell/keypad_window/window_state_saver.h"
#include "tests/shell/file_text.h"
#include "tests/shell/scratch_folder.h"

namespace {

using namespace std::chrono_literals;
using Clock = shell::SaverInbox::Clock;
namespace fs = std::filesystem;

// A timeline of moves (and, optionally, the moment every sender goes away)
// played to the saver on a clock that jumps to whatever happens next.
class ScriptedInbox : public shell::SaverInbox {
 public:
  struct Move {
    std::chrono::milliseconds at;
    std::int32_t x, y;
  };
  ScriptedInbox(std::vector<Move> moves, std::optional<std::chrono::milliseconds> closed_at)
      : moves_(std::move(moves)), closed_at_(closed_at) {}

  Clock::time_point now() override { return now_; }

  Received receive(std::optional<Clock::time_point> deadline) override {
    const bool more = next_ < moves_.size();
    const auto move_time = more ? start_ + moves_[next_].at : Clock::time_point::max();
    const auto close_time = closed_at_ ? start_ + *closed_at_ : Clock::time_point::max();
    const auto wait_end = deadline.value_or(Clock::time_point::max());

    if (close_time <= move_time && close_time <= wait_end) {
      now_ = close_time;
      return Closed{};
    }
    if (more && move_time <= wait_end) {
      now_ = move_time;
      const Move& move = moves_[next_++];
      return shell::PositionUpdate{std::nullopt, move.x, move.y};
    }
    if (!deadline) return Closed{};  // nothing more will ever come
    now_ = *deadline;
    return TimedOut{};
  }

  std::chrono::milliseconds elapsed() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(now_ - start_);
  }

 private:
  std::vector<Move> moves_;
  std::optional<std::chrono::milliseconds> closed_at_;
  std::size_t next_ = 0;
  Clock::time_point start_ = Clock::time_point{} + 1h;
  Clock::time_point now_ = start_;
};

struct Write {
  std::chrono::milliseconds at;
  std::int32_t x, y;
  friend bool operator==(const Write&, const Write&) = default;
};

std::vector<Write> run_saver(std::vector<ScriptedInbox::Move> moves,
                             std::optional<std::chrono::milliseconds> closed_at = std::nullopt) {
  ScriptedInbox inbox(std::move(moves), closed_at);
  std::vector<Write> writes;
  shell::run_window_state_saver(inbox, [&](const shell::PositionUpdate& update) {
    writes.push_back({inbox.elapsed(), update.x, update.y});
  });
  return writes;
}

void PrintTo(const Write& w, std::ostream* out) {
  *out << "(" << w.x << "," << w.y << ") at " << w.at.count() << " ms";
}

TEST(WindowStateSaver, ADragOfFiveSecondsGivesOneWriteOfItsLastPosition600msAfterIt) {
  std::vector<ScriptedInbox::Move> drag;
  for (int i = 0; i <= 50; ++i) drag.push_back({std::chrono::milliseconds(i * 100), i, -i});
  EXPECT_EQ(run_saver(drag), (std::vector<Write>{{5600ms, 50, -50}}));
}

TEST(WindowStateSaver, TwoDragsFurtherApartThanTheQuietTimeGiveTwoWrites) {
  const std::vector<ScriptedInbox::Move> drags{
      {0ms, 1, 1}, {100ms, 2, 2}, {200ms, 3, 3}, {1000ms, 4, 4}, {1550ms, 5, 5}};
  EXPECT_EQ(run_saver(drags), (std::vector<Write>{{800ms, 3, 3}, {2150ms, 5, 5}}));
}

TEST(WindowStateSaver, NoMoveNoWrite) { EXPECT_TRUE(run_saver({}).empty()); }

TEST(WindowStateSaver, AnUpdateStillInItsQuietTimeIsLostWhenTheSendersGo) {
  EXPECT_EQ(run_saver({{0ms, 1, 1}, {1000ms, 2, 2}}, 1300ms), (std::vector<Write>{{600ms, 1, 1}}));
}

// What the saver thread wrote, for a test thread to wait on.
class WriteLog {
 public:
  void add(const shell::PositionUpdate& update) {
    std::lock_guard lock(mutex_);
    writes_.emplace_back(Clock::now(), update);
    written_.notify_all();
  }
  // Waits at most `limit` for the first write.
  bool wait_for_one(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return written_.wait_for(lock, limit, [&] { return !writes_.empty(); });
  }
  std::vector<std::pair<Clock::time_point, shell::PositionUpdate>> writes() {
    std::lock_guard lock(mutex_);
    return writes_;
  }

 private:
  std::mutex mutex_;  // guards writes_
  std::condition_variable written_;
  std::vector<std::pair<Clock::time_point, shell::PositionUpdate>> writes_;
};

TEST(WindowStateSaver, OnTheRealQueueABurstIsWrittenOnceAfterTheQuietTime) {
  auto ends = shell::make_queue<shell::PositionUpdate>();
  WriteLog log;
  std::thread saver([receiver = std::move(ends.receiver), &log]() mutable {
    shell::QueueSaverInbox inbox(std::move(receiver));
    shell::run_window_state_saver(inbox,
                                  [&](const shell::PositionUpdate& update) { log.add(update); });
  });

  // Moves well inside the quiet time of each other: one burst even on a
  // loaded machine. The clock is read before each send, so the saver cannot
  // have taken the move earlier than that.
  std::optional<shell::PositionSender> sender(std::move(ends.sender));
  Clock::time_point last_move;
  for (int i = 1; i <= 3; ++i) {
    if (i > 1) std::this_thread::sleep_for(20ms);
    last_move = Clock::now();
    ASSERT_TRUE(sender->send({std::nullopt, i, -i}));
  }
  // Wait for the outcome itself; closing the queue before the write would
  // drop the pending update and prove nothing.
  const bool written = log.wait_for_one(30s);
  sender.reset();  // the saver sees its queue close and ends
  saver.join();

  ASSERT_TRUE(written) << "no write within 30 s";
  const auto writes = log.writes();
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].second.x, 3);
  EXPECT_EQ(writes[0].second.y, -3);
  EXPECT_GE(writes[0].first - last_move, shell::kWindowStateQuietTime)
      << "written before the newest move rested";
}

TEST(WindowStateSaver, TheProcessWideSaverWritesTheFileOfTheUpdate) {
  shell_test::ScratchFolder scratch;
  const fs::path file = scratch.path() / "not-yet" / "window-state.json";

  shell::spawn_window_state_saver();
  const shell::PositionSender* sender = shell::window_state_sender();
  ASSERT_NE(sender, nullptr);
  shell::spawn_window_state_saver();
  EXPECT_EQ(shell::window_state_sender(), sender) << "the slot is filled once";

  const auto sent = Clock::now();
  ASSERT_TRUE(sender->send({file, 7, 5}));
  std::this_thread::sleep_for(300ms);
  const bool early = fs::exists(file);
  // Only a look taken within the quiet time can catch an early write; a
  // loaded machine may oversleep.
  if (Clock::now() - sent < shell::kWindowStateQuietTime) {
    EXPECT_FALSE(early) << "written before the quiet time";
  }
  EXPECT_EQ(shell_test::wait_for_file_text(file, 30s), R"({"x":7,"y":5})");
}

}  // namespace
