#pragma once
// An X server and a session bus for one test process alone. Tests that grab
// keys, press keys with XTest, own bus names or pop up menus would otherwise
// meet the other test processes that CTest runs at the same time.

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "host/gerror_out.h"

namespace private_desktop {

struct Child {
  GPid pid = 0;
  int output = -1;
};

// Ends the servers with the test process, also when it crashes.
inline void die_with_parent(gpointer) { prctl(PR_SET_PDEATHSIG, SIGTERM); }

// Starts `argv` and reads the first line it writes on standard output.
inline std::string start_and_read_line(std::vector<std::string> argv, Child& child) {
  std::vector<char*> raw;
  for (auto& arg : argv) raw.push_back(arg.data());
  raw.push_back(nullptr);
  host::GErrorPtr error;
  if (!g_spawn_async_with_pipes(
          nullptr, raw.data(), nullptr,
          // Forked directly, so that the servers' parent is this process.
          static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                   G_SPAWN_STDERR_TO_DEV_NULL),
          &die_with_parent, nullptr, &child.pid, nullptr, &child.output, nullptr, host::out(error)))
    return "";
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd ready{child.output, POLLIN, 0};
    if (poll(&ready, 1, 100) <= 0) continue;
    char c = 0;
    if (read(child.output, &c, 1) != 1) break;
    if (c == '\n') return line;
    line += c;
  }
  return "";
}

struct Servers {
  Child x_server;
  Child bus;
  std::string error;
  ~Servers() {
    for (GPid pid : {bus.pid, x_server.pid})
      if (pid > 0) kill(pid, SIGTERM);
  }
};

inline Servers& start_servers() {
  static Servers servers = [] {
    Servers started;
    std::string display = start_and_read_line(
        {"Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"},
        started.x_server);
    if (display.empty()) {
      started.error = "Xvfb did not start";
      return started;
    }
    std::string address = start_and_read_line(
        {"dbus-daemon", "--session", "--nofork", "--print-address=1"}, started.bus);
    if (address.empty()) {
      started.error = "dbus-daemon did not start";
      return started;
    }
    setenv("DISPLAY", (":" + display).c_str(), 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    if (!gtk_init_check(nullptr, nullptr))
      started.error = "GTK cannot open the display :" + display;
    return started;
  }();
  return servers;
}

// Once per process: unless GTK already has a display (then the process keeps
// that display and bus), starts Xvfb and dbus-daemon, points DISPLAY and
// DBUS_SESSION_BUS_ADDRESS at them and opens GTK there.
inline ::testing::AssertionResult ensure() {
  if (gdk_display_get_default()) return ::testing::AssertionSuccess();
  const Servers& servers = start_servers();
  if (!servers.error.empty()) return ::testing::AssertionFailure() << servers.error;
  return ::testing::AssertionSuccess();
}

// Runs the main loop until `done` holds or `timeout` passes; true when done.
inline bool run_until(const std::function<bool()>& done,
                      std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Wakes the loop now and then, so the deadline is seen without events.
  guint tick = g_timeout_add(
      10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool result = false;
  while (true) {
    if (done()) {
      result = true;
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    g_main_context_iteration(nullptr, TRUE);
  }
  g_source_remove(tick);
  return result;
}

inline void run_for(std::chrono::milliseconds duration) {
  run_until([] { return false; }, duration);
}

// Runs a command (xdotool) to its end while the main loop keeps serving the
// events it causes; false when it failed or took longer than `timeout`.
inline bool run_command(std::vector<std::string> argv,
                        std::chrono::milliseconds timeout = std::chrono::milliseconds(10000)) {
  std::vector<char*> raw;
  for (auto& arg : argv) raw.push_back(arg.data());
  raw.push_back(nullptr);
  GPid pid = 0;
  if (!g_spawn_async(nullptr, raw.data(), nullptr,
                     static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
                     nullptr, nullptr, &pid, nullptr))
    return false;
  struct Exit {
    bool done = false;
    int status = 0;
  } exit;
  g_child_watch_add(
      pid,
      [](GPid child, gint status, gpointer data) {
        auto* result = static_cast<Exit*>(data);
        result->done = true;
        result->status = status;
        g_spawn_close_pid(child);
      },
      &exit);
  if (!run_until([&] { return exit.done; }, timeout)) {
    kill(pid, SIGKILL);
    run_until([&] { return exit.done; }, std::chrono::milliseconds(2000));
    return false;
  }
  return g_spawn_check_wait_status(exit.status, nullptr);
}

}  // namespace private_desktop
