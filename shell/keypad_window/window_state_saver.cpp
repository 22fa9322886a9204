#include "shell/keypad_window/window_state_saver.h"

#include <atomic>
#include <memory>
#include <thread>

#include "shell/settings/window_state.h"

namespace shell {
namespace {

// Filled once and never freed: the saver thread may still wait on the queue
// while the process runs its exit handlers.
std::atomic<const PositionSender*> sender_slot{nullptr};

}  // namespace

const PositionSender* window_state_sender() { return sender_slot.load(std::memory_order_acquire); }

void spawn_window_state_saver() {
  if (window_state_sender() != nullptr) return;
  auto ends = make_queue<PositionUpdate>();
  sender_slot.store(new PositionSender(ends.sender), std::memory_order_release);

  // std::thread throws when the system cannot start a thread; nothing catches
  // it, so the program stops, as it must without its saver.
  std::thread([receiver = std::move(ends.receiver)]() mutable {
    QueueSaverInbox inbox(std::move(receiver));
    run_window_state_saver(inbox, [](const PositionUpdate& update) {
      save_window_position(update.file, update.x, update.y);
    });
  }).detach();
}

SaverInbox::Received QueueSaverInbox::receive(std::optional<Clock::time_point> deadline) {
  if (!deadline) {
    if (auto update = receiver_.receive()) return std::move(*update);
    return Closed{};
  }
  auto got = receiver_.receive_until(*deadline);
  if (auto* update = std::get_if<PositionUpdate>(&got)) return std::move(*update);
  if (std::holds_alternative<QueueTimedOut>(got)) return TimedOut{};
  return Closed{};
}

void run_window_state_saver(SaverInbox& inbox,
                            const std::function<void(const PositionUpdate&)>& save) {
  for (;;) {
    auto first = inbox.receive(std::nullopt);
    auto* pending = std::get_if<PositionUpdate>(&first);
    if (!pending) return;
    PositionUpdate newest = std::move(*pending);
    auto deadline = inbox.now() + kWindowStateQuietTime;

    for (;;) {
      auto next = inbox.receive(deadline);
      if (auto* update = std::get_if<PositionUpdate>(&next)) {
        newest = std::move(*update);
        deadline = inbox.now() + kWindowStateQuietTime;
        continue;
      }
      if (std::holds_alternative<SaverInbox::Closed>(next)) return;
      break;  // quiet long enough
    }
    save(newest);
  }
}

}  // namespace shell
