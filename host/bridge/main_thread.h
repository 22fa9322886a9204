#pragma once
// Which thread is the main (GTK) thread, and how other threads hand work to
// it. Page answers, deliveries and App::run_on_main all go through here.

#include <functional>

namespace host {

// The calling thread becomes the main thread; the builder calls it before
// GTK is initialised.
void mark_main_thread();
bool on_main_thread();

// Any thread: queues `task` on the default main context; it runs in a later
// iteration of the main loop, never inside the caller.
void post_to_main(std::function<void()> task);

// Any thread: runs `task` at once when called on the main thread, else
// queues it like post_to_main.
void run_on_main_thread(std::function<void()> task);

}  // namespace host
