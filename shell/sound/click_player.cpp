/*
 * Turns click numbers into sounds. load_click_sounds reads the five WAV files into memory;
 * start_click_player moves them, with the receiving end of a fresh queue, onto a detached thread
 * running run_click_player; init_click_player registers the sending end with the app. The queue is
 * the only link between the senders and the player thread.
 */
#include "shell/sound/click_player.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <utility>
#include <variant>

#include "shell/settings/whole_file.h"

namespace shell {
namespace {

// While clips play, the player wakes this often to free the finished ones.
constexpr std::chrono::milliseconds kReleaseInterval{50};

}  // namespace

host::Result<ClickSounds> load_click_sounds(const host::Paths& resources) {
  ClickSounds sounds;
  for (std::size_t n = 0; n < kClickSoundCount; ++n) {
    auto file = resources.resolve_resource("resources/click-" + std::to_string(n) + ".wav");
    // Returns at the first failing file, so a partial set of sounds is never returned.
    if (!file) return file.error();
    auto bytes = read_whole_file(file.value());
    if (!bytes) return bytes.error();
    sounds[n] = std::move(bytes.value());
  }
  return sounds;
}

void run_click_player(ClickReceiver clicks, ClickSounds sounds, host::MixWatcher watcher) {
  auto output = host::AudioOutput::open(std::move(watcher));
  if (!output) return;

  // While clips play, the loop waits at most kReleaseInterval for a click so finished clips get
  // freed; otherwise it blocks until a click arrives or the queue closes.
  bool playing = false;
  for (;;) {
    std::uint64_t number = 0;
    if (!playing) {
      auto next = clicks.receive();
      if (!next) break;
      number = *next;
    } else {
      auto next = clicks.receive_until(ClickReceiver::Clock::now() + kReleaseInterval);
      if (std::holds_alternative<QueueClosed>(next)) break;
      if (std::holds_alternative<QueueTimedOut>(next)) {
        playing = output->release_finished();
        continue;
      }
      number = std::get<std::uint64_t>(next);
    }
    // A sound that does not decode, or that the mixer refuses, stays silent.
    static_cast<void>(output->play(sounds[number % kClickSoundCount]));
    // This result decides whether the next wait is timed or blocking.
    playing = output->release_finished();
  }
}

ClickPlayer start_click_player(ClickSounds sounds, host::MixWatcher watcher) {
  auto ends = make_queue<std::uint64_t>();
  // std::thread throws when the system cannot start a thread; nothing
  // catches it, so the program stops.
  std::thread([clicks = std::move(ends.receiver), sounds = std::move(sounds),
               watcher = std::move(watcher)]() mutable {
    run_click_player(std::move(clicks), std::move(sounds), std::move(watcher));
  }).detach();
  return ClickPlayer{std::move(ends.sender)};
}

void init_click_player(host::App& app, const host::Paths& resources) {
  auto sounds = load_click_sounds(resources);
  if (!sounds) {
    std::fprintf(stderr, "failed to init click player: %s\n", sounds.error().message.c_str());
    return;
  }
  app.state().manage(std::make_shared<ClickPlayer>(start_click_player(std::move(sounds.value()))));
}

}  // namespace shell
