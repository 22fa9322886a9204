#pragma once
// A real application built by the host, as the program builds it, with its
// own settings folder. It needs an X display (the test runner gives one).

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "config/program_context.h"
#include "host/app.h"
#include "shell/page_assets.h"
#include "tests/shell/file_text.h"
#include "tests/shell/scratch_folder.h"

namespace shell_test {

// Gives the process a fresh, empty $XDG_DATA_HOME for as long as it lives.
class ScratchDataHome {
 public:
  ScratchDataHome() { ::setenv("XDG_DATA_HOME", root_.path().c_str(), 1); }

  // The program's settings directory inside it.
  std::filesystem::path settings_dir() const { return root_.path() / "com.fernwick.app"; }

 private:
  ScratchFolder root_;
};

inline std::unique_ptr<host::App> build_real_app(
    const std::function<void(host::Builder&)>& configure = {}) {
  host::Builder builder;
  if (configure) configure(builder);
  auto app = builder.build(config::build_app_context(shell::page_assets()));
  if (!app) {
    ADD_FAILURE() << "the host could not build the application: " << app.error().message;
    return nullptr;
  }
  return std::move(app.value());
}

// Keeps the one answer of a call; the asynchronous command answers from
// another thread, so it can be waited for.
class RecordingResponder : public host::Responder {
 public:
  void resolve(host::Json value) override {
    std::lock_guard lock(mutex_);
    answer_ = std::move(value);
    ++answers_;
    answered_.notify_all();
  }
  void reject(std::string message) override {
    std::lock_guard lock(mutex_);
    error_ = std::move(message);
    ++answers_;
    answered_.notify_all();
  }

  bool wait(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return answered_.wait_for(lock, limit, [&] { return answers_ > 0; });
  }
  int answers() const {
    std::lock_guard lock(mutex_);
    return answers_;
  }
  std::optional<host::Json> answer() const {
    std::lock_guard lock(mutex_);
    return answer_;
  }
  std::optional<std::string> error() const {
    std::lock_guard lock(mutex_);
    return error_;
  }

 private:
  mutable std::mutex mutex_;  // guards everything below
  std::condition_variable answered_;
  int answers_ = 0;
  std::optional<host::Json> answer_;
  std::optional<std::string> error_;
};

}  // namespace shell_test
