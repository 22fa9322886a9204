#pragma once
// The waits between the asks of a call that another program refuses for a
// while (a service that owns its bus name before it serves): short at first,
// so a refusal that lasts a moment costs only a moment, then doubling up to a
// ceiling, so one that lasts costs next to nothing.

#include <chrono>

namespace host {

class RetryDelays {
 public:
  RetryDelays(std::chrono::milliseconds first, std::chrono::milliseconds longest);

  // The wait before the next ask; the wait after it is twice as long, up to
  // the longest.
  std::chrono::milliseconds next();
  // The next wait is the first one again: the refusals are over.
  void reset();

 private:
  std::chrono::milliseconds first_;
  std::chrono::milliseconds longest_;
  std::chrono::milliseconds coming_;
};

}  // namespace host
