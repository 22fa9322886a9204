#pragma once
// The host's asynchronous runtime: a few named worker threads that run
// App::spawn tasks in the order they were queued. Results go back to the main
// loop with App::run_on_main.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace host {

class WorkerPool {
 public:
  // Threads are named "<name>-<n>" (at most 15 characters, the kernel's limit).
  // `quit_grace`: how long the end of the pool waits for the tasks still
  // running; a task that outlasts it is left to finish alone (what it uses
  // must be its own or shared with it). Without one, running tasks are
  // waited for however long they take.
  WorkerPool(std::string name, unsigned thread_count,
             std::optional<std::chrono::milliseconds> quit_grace = std::nullopt);
  // Tasks still queued are dropped; running ones are waited for (within the
  // quit grace, if the pool has one).
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Any thread.
  void spawn(std::function<void()> task);

 private:
  // Shared with the threads, which may outlive the pool.
  struct Queue {
    std::mutex mutex;  // guards tasks, stopping and running
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<std::function<void()>> tasks;
    bool stopping = false;
    unsigned running = 0;  // tasks under way
  };
  static void work(const std::shared_ptr<Queue>& queue, const std::string& thread_name);

  std::shared_ptr<Queue> queue_;
  std::optional<std::chrono::milliseconds> quit_grace_;
  std::vector<std::thread> threads_;
};

}  // namespace host
