#pragma once
// The click sounds: five WAV files read into memory once at setup, and the
// click player, a native thread that owns them and mixes one into the audio
// output for each click number it is sent, so quick presses sound together.
//
// Threads: play_click_sound sends on the main thread and never waits; the
// player thread alone decodes and plays. The queue is all they share.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "host/app.h"
#include "host/audio/audio_output.h"
#include "shell/queue.h"

namespace shell {

inline constexpr std::size_t kClickSoundCount = 5;

// Buffer n is the whole content of "resources/click-<n>.wav", unexamined.
using ClickSounds = std::array<std::string, kClickSoundCount>;
using ClickReceiver = QueueReceiver<std::uint64_t>;

// The sending end of the click player's queue of click numbers (sound i =
// number modulo 5). Registered only when the player runs, so
// play_click_sound fails while it is missing.
struct ClickPlayer {
  QueueSender<std::uint64_t> sender;
};

// Reads sound 0 to 4 from the resource folder of `resources`, in order,
// stopping at the first that fails: its message is the path service's error,
// or "failed to read <path>: <the system's message>".
host::Result<ClickSounds> load_click_sounds(const host::Paths& resources);

// The player thread's body: opens the audio output (see host::AudioOutput),
// then plays sound number % kClickSoundCount for each number until every
// sending end is gone. With no output it returns at once, dropping `clicks`,
// so later sends fail. A sound that does not decode is skipped.
void run_click_player(ClickReceiver clicks, ClickSounds sounds, host::MixWatcher watcher = {});

// Starts run_click_player on a detached thread and gives its sending end.
ClickPlayer start_click_player(ClickSounds sounds, host::MixWatcher watcher = {});

// Setup's click-sound step: loads the sounds from `resources`; when all five
// loaded, starts the player and registers ClickPlayer with `app`; otherwise
// writes "failed to init click player: <message>" to standard error and
// registers nothing.
void init_click_player(host::App& app, const host::Paths& resources);

}  // namespace shell
