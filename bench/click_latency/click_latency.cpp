// How soon a click is heard: from the moment play_click_sound is handled to
// the moment the mixer first hands a sounding sample of that click to the
// device, over 200 clicks, printed as the median and the 99th percentile
// beside the device's period. The goal is a median within one period + 2 ms.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "config/program_context.h"
#include "host/app.h"
#include "host/audio/audio_output.h"
#include "shell/commands.h"
#include "shell/page_assets.h"
#include "shell/sound/click_player.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kClicks = 200;
// Periods of silence after a click before the next one is sent, so that
// each measured click starts from a silent mixer.
constexpr int kQuietPeriods = 10;

// What the mixer's callback reports, guarded by `mutex`.
struct Probe {
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t period_frames = 0;
  int frequency = 0;
  int quiet_periods = 0;
  std::optional<Clock::time_point> first_sound;

  void seen(const host::MixedPeriod& period) {
    const auto now = Clock::now();
    std::lock_guard lock(mutex);
    period_frames = period.frames;
    frequency = period.frequency;
    if (period.audible) {
      quiet_periods = 0;
      if (!first_sound) first_sound = now;
    } else {
      ++quiet_periods;
    }
    changed.notify_all();
  }
};

class SilentResponder : public host::Responder {
 public:
  void resolve(host::Json) override {}
  void reject(std::string message) override {
    std::fprintf(stderr, "play_click_sound failed: %s\n", message.c_str());
  }
};

double milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double percentile(std::vector<double> sorted, double p) {
  const auto rank = static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5);
  return sorted[std::min(rank, sorted.size() - 1)];
}

}  // namespace

int main() {
  host::Builder builder;
  auto app = builder.build(config::build_app_context(shell::page_assets()));
  if (!app) {
    std::fprintf(stderr, "cannot build the application: %s\n", app.error().message.c_str());
    return 1;
  }
  auto sounds = shell::load_click_sounds(app.value()->paths());
  if (!sounds) {
    std::fprintf(stderr, "cannot load the click sounds: %s\n", sounds.error().message.c_str());
    return 1;
  }

  Probe probe;
  app.value()->state().manage(std::make_shared<shell::ClickPlayer>(shell::start_click_player(
      std::move(sounds.value()), [&probe](const host::MixedPeriod& p) { probe.seen(p); })));

  std::vector<double> latencies;
  // A press comes at any point of the mixer's period, not just after it
  // handed a period over, as the wait for quiet would leave it.
  std::mt19937 random(2024);
  for (int i = 0; i < kClicks; ++i) {
    Clock::duration offset{};
    {
      std::unique_lock lock(probe.mutex);
      if (!probe.changed.wait_for(lock, 10s,
                                  [&] { return probe.quiet_periods >= kQuietPeriods; })) {
        std::fprintf(stderr, "no audio output opened (SDL_AUDIODRIVER=%s)\n",
                     std::getenv("SDL_AUDIODRIVER") ? std::getenv("SDL_AUDIODRIVER") : "");
        return 1;
      }
      probe.first_sound.reset();
      if (probe.frequency > 0) {
        const auto period =
            std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                static_cast<double>(probe.period_frames) / probe.frequency));
        offset =
            Clock::duration(std::uniform_int_distribution<Clock::rep>(0, period.count())(random));
      }
    }
    std::this_thread::sleep_for(offset);
    host::CommandCall call{
        "play_click_sound", {{"index", i % 5}}, "main", std::make_shared<SilentResponder>()};
    const auto handled = Clock::now();
    shell::dispatch_command(*app.value(), call);

    std::unique_lock lock(probe.mutex);
    if (!probe.changed.wait_for(lock, 10s, [&] { return probe.first_sound.has_value(); })) {
      std::fprintf(stderr, "click %d was never heard\n", i);
      return 1;
    }
    latencies.push_back(milliseconds(*probe.first_sound - handled));
  }

  std::sort(latencies.begin(), latencies.end());
  double period_ms = 0;
  {
    std::lock_guard lock(probe.mutex);
    if (probe.frequency > 0)
      period_ms = 1000.0 * static_cast<double>(probe.period_frames) / probe.frequency;
  }
  std::printf("click latency over %d clicks: median %.2f ms, p99 %.2f ms, max %.2f ms\n", kClicks,
              percentile(latencies, 0.5), percentile(latencies, 0.99), latencies.back());
  std::printf("device period: %.2f ms; goal: median <= %.2f ms (one period + 2 ms)\n", period_ms,
              period_ms + 2.0);
  return 0;
}
