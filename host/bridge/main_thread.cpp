#include "host/bridge/main_thread.h"

#include <glib.h>

#include <atomic>
#include <thread>

namespace host {

namespace {

std::atomic<std::thread::id> main_thread_id{};

gboolean run_task(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void delete_task(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void mark_main_thread() { main_thread_id.store(std::this_thread::get_id()); }

bool on_main_thread() { return main_thread_id.load() == std::this_thread::get_id(); }

void post_to_main(std::function<void()> task) {
  // g_idle_add rather than g_main_context_invoke: invoke may run the task on
  // the calling worker when the main loop is not iterating at that moment.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_task, new std::function<void()>(std::move(task)),
                  delete_task);
}

void run_on_main_thread(std::function<void()> task) {
  if (on_main_thread()) {
    task();
    return;
  }
  post_to_main(std::move(task));
}

}  // namespace host
