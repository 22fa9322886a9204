#include "host/application/worker_pool.h"

#include <pthread.h>

#include <exception>
#include <iostream>

namespace host {

WorkerPool::WorkerPool(std::string name, unsigned thread_count) {
  for (unsigned index = 0; index < thread_count; ++index) {
    std::string thread_name = (name + "-" + std::to_string(index)).substr(0, 15);
    threads_.emplace_back([this, thread_name] { work(thread_name); });
  }
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    queue_.clear();
  }
  wake_.notify_all();
  for (auto& thread : threads_) thread.join();
}

void WorkerPool::spawn(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    queue_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void WorkerPool::work(const std::string& thread_name) {
  pthread_setname_np(pthread_self(), thread_name.c_str());
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    // A task that throws must not end the worker (and with it the process).
    try {
      task();
    } catch (const std::exception& error) {
      std::cerr << thread_name << ": a task failed: " << error.what() << '\n';
    } catch (...) {
      std::cerr << thread_name << ": a task failed\n";
    }
  }
}

}  // namespace host
