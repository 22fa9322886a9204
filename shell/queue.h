#pragma once
// An unbounded first-in first-out queue between threads, with copyable
// sending ends and one receiving end. Sending never blocks and fails only
// when the receiving end is gone; receiving waits, without limit or until a
// deadline, and reports when every sending end is gone.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>

namespace shell {

namespace queue_detail {

template <class T>
struct SharedQueue {
  std::mutex mutex;  // guards items, senders and receiver_alive
  std::condition_variable arrived;
  std::deque<T> items;
  std::size_t senders = 0;
  bool receiver_alive = true;
};

}  // namespace queue_detail

template <class T>
class QueueSender {
 public:
  explicit QueueSender(std::shared_ptr<queue_detail::SharedQueue<T>> shared)
      : shared_(std::move(shared)) {
    std::lock_guard lock(shared_->mutex);
    ++shared_->senders;
  }
  QueueSender(const QueueSender& other) : QueueSender(other.shared_) {}
  // The moved-from end no longer counts as a sender.
  QueueSender(QueueSender&& other) noexcept = default;
  QueueSender& operator=(const QueueSender&) = delete;
  ~QueueSender() {
    if (!shared_) return;
    {
      std::lock_guard lock(shared_->mutex);
      --shared_->senders;
    }
    shared_->arrived.notify_all();
  }

  // False when the receiving end is gone; the item is then dropped.
  bool send(T item) const {
    {
      std::lock_guard lock(shared_->mutex);
      if (!shared_->receiver_alive) return false;
      shared_->items.push_back(std::move(item));
    }
    shared_->arrived.notify_one();
    return true;
  }

 private:
  std::shared_ptr<queue_detail::SharedQueue<T>> shared_;
};

// What a wait with a deadline gives.
struct QueueTimedOut {};
struct QueueClosed {};

template <class T>
class QueueReceiver {
 public:
  using Clock = std::chrono::steady_clock;

  explicit QueueReceiver(std::shared_ptr<queue_detail::SharedQueue<T>> shared)
      : shared_(std::move(shared)) {}
  QueueReceiver(QueueReceiver&&) noexcept = default;
  QueueReceiver& operator=(QueueReceiver&&) = delete;
  QueueReceiver(const QueueReceiver&) = delete;
  ~QueueReceiver() {
    if (!shared_) return;
    std::lock_guard lock(shared_->mutex);
    shared_->receiver_alive = false;
    shared_->items.clear();
  }

  // The next item; nothing once the queue is empty and every sender is gone.
  std::optional<T> receive() {
    std::unique_lock lock(shared_->mutex);
    shared_->arrived.wait(lock, [&] { return !shared_->items.empty() || shared_->senders == 0; });
    return take(lock);
  }

  std::variant<T, QueueTimedOut, QueueClosed> receive_until(Clock::time_point deadline) {
    std::unique_lock lock(shared_->mutex);
    const bool ready = shared_->arrived.wait_until(
        lock, deadline, [&] { return !shared_->items.empty() || shared_->senders == 0; });
    if (!ready) return QueueTimedOut{};
    if (auto item = take(lock)) return std::move(*item);
    return QueueClosed{};
  }

 private:
  std::optional<T> take(std::unique_lock<std::mutex>&) {
    if (shared_->items.empty()) return std::nullopt;
    T item = std::move(shared_->items.front());
    shared_->items.pop_front();
    return item;
  }

  std::shared_ptr<queue_detail::SharedQueue<T>> shared_;
};

template <class T>
struct QueueEnds {
  QueueSender<T> sender;
  QueueReceiver<T> receiver;
};

template <class T>
QueueEnds<T> make_queue() {
  auto shared = std::make_shared<queue_detail::SharedQueue<T>>();
  return QueueEnds<T>{QueueSender<T>(shared), QueueReceiver<T>(shared)};
}

}  // namespace shell
