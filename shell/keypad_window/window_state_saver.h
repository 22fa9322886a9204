#pragma once
// The position saver: a native thread that turns each burst of the keypad's
// moves into one write of "window-state.json", 600 ms after the burst's last
// move, holding its last position. The main thread only queues the moves and
// never touches the file.
//
// Threads: the keypad's event handler sends on the main thread; the saver
// thread alone receives and writes. The process-wide sending end is filled
// once by spawn_window_state_saver and never emptied; nothing tells the saver
// that the program ends, so an update still in its quiet time at quit is lost.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <variant>

#include "shell/queue.h"

namespace shell {

inline constexpr std::chrono::milliseconds kWindowStateQuietTime{600};

// One move of the keypad. It carries the file to write (resolved from the
// settings directory when the move was seen; nothing when there is none)
// rather than the application, so the saver never reaches into the host.
struct PositionUpdate {
  std::optional<std::filesystem::path> file;
  std::int32_t x = 0;
  std::int32_t y = 0;
};

using PositionSender = QueueSender<PositionUpdate>;
using PositionReceiver = QueueReceiver<PositionUpdate>;

// The sending end of the position queue, or null before the saver runs. Any
// thread; one atomic load.
const PositionSender* window_state_sender();

// Creates the queue, fills the process-wide slot with its sending end and
// starts the saver thread, detached. A second call does nothing.
void spawn_window_state_saver();

// Where the saver's updates come from and what time it is: the real queue
// and the steady clock in the program, a scripted timeline in tests.
class SaverInbox {
 public:
  using Clock = std::chrono::steady_clock;
  struct TimedOut {};
  struct Closed {};
  using Received = std::variant<PositionUpdate, TimedOut, Closed>;

  virtual ~SaverInbox() = default;
  virtual Clock::time_point now() = 0;
  // Waits for the next update, without limit when `deadline` is empty.
  virtual Received receive(std::optional<Clock::time_point> deadline) = 0;
};

// The saver's loop: waits for a move, then for 600 ms of quiet after the
// newest one, and hands that newest update to `save`. Returns when every
// sending end is gone; a pending update is then dropped.
void run_window_state_saver(SaverInbox& inbox,
                            const std::function<void(const PositionUpdate&)>& save);

// The program's inbox: the position queue's receiving end on the steady clock.
class QueueSaverInbox : public SaverInbox {
 public:
  explicit QueueSaverInbox(PositionReceiver receiver) : receiver_(std::move(receiver)) {}
  Clock::time_point now() override { return Clock::now(); }
  Received receive(std::optional<Clock::time_point> deadline) override;

 private:
  PositionReceiver receiver_;
};

}  // namespace shell
