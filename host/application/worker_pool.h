#pragma once
// The host's asynchronous runtime: a few named worker threads that run
// App::spawn tasks in the order they were queued. Results go back to the main
// loop with App::run_on_main.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace host {

class WorkerPool {
 public:
  // Threads are named "<name>-<n>" (at most 15 characters, the kernel's limit).
  WorkerPool(std::string name, unsigned thread_count);
  // Tasks still queued are dropped; running ones are waited for.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Any thread.
  void spawn(std::function<void()> task);

 private:
  void work(const std::string& thread_name);

  std::mutex mutex_;  // guards queue_ and stopping_
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace host
