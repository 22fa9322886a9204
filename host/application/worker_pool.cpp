/*
 * Runs queued closures on a fixed set of threads that share one Queue through a shared_ptr, so the
 * threads can keep it alive after the pool is gone. spawn appends a task under the mutex and wakes
 * one thread. Each thread takes tasks from the front and counts them in running while they run,
 * then signals idle when one ends. The destructor sets stopping and empties the queue. With a
 * grace period it waits on idle for running to reach zero, then joins the threads, or detaches
 * them if the wait timed out.
 */
#include "host/application/worker_pool.h"

#include <pthread.h>

#include <exception>
#include <iostream>

namespace host {

WorkerPool::WorkerPool(std::string name, unsigned thread_count,
                       std::optional<std::chrono::milliseconds> quit_grace)
    : queue_(std::make_shared<Queue>()), quit_grace_(quit_grace) {
  for (unsigned index = 0; index < thread_count; ++index) {
    // Example: name "audio-decoder" with index 12 gives "audio-decoder-12" (16 characters), which
    // is cut to "audio-decoder-1".
    std::string thread_name = (name + "-" + std::to_string(index)).substr(0, 15);
    // Each thread captures its own copy of the shared_ptr rather than this, so a detached thread
    // still owns the queue it reads.
    threads_.emplace_back([queue = queue_, thread_name] { work(queue, thread_name); });
  }
}

WorkerPool::~WorkerPool() {
  // Dropped outside the lock: a task's captures may do work as they go.
  std::deque<std::function<void()>> dropped;
  // Without a grace period this stays true, so every thread is joined however long its task runs.
  bool finished = true;
  {
    std::unique_lock lock(queue_->mutex);
    queue_->stopping = true;
    dropped.swap(queue_->tasks);
    queue_->wake.notify_all();
    if (quit_grace_)
      finished = queue_->idle.wait_for(lock, *quit_grace_, [&] { return queue_->running == 0; });
  }
  for (auto& thread : threads_) {
    if (finished)
      thread.join();
    else
      thread.detach();
  }
}

void WorkerPool::spawn(std::function<void()> task) {
  {
    std::lock_guard lock(queue_->mutex);
    if (queue_->stopping) return;
    queue_->tasks.push_back(std::move(task));
  }
  queue_->wake.notify_one();
}

void WorkerPool::work(const std::shared_ptr<Queue>& queue, const std::string& thread_name) {
  pthread_setname_np(pthread_self(), thread_name.c_str());
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(queue->mutex);
      queue->wake.wait(lock, [&] { return queue->stopping || !queue->tasks.empty(); });
      if (queue->stopping) return;
      task = std::move(queue->tasks.front());
      queue->tasks.pop_front();
      ++queue->running;
    }
    // A task that throws must not end the worker (and with it the process).
    try {
      task();
    } catch (const std::exception& error) {
      std::cerr << thread_name << ": a task failed: " << error.what() << '\n';
    } catch (...) {
      std::cerr << thread_name << ": a task failed\n";
    }
    task = nullptr;  // what it holds goes before the pool hears it is done
    {
      std::lock_guard lock(queue->mutex);
      --queue->running;
    }
    queue->idle.notify_all();
  }
}

}  // namespace host
