#pragma once
// Sound output for short clips: one open audio device with a mixer that
// plays any number of clips at once (SDL2 with SDL2_mixer). The mixer is
// process-wide, so at most one AudioOutput is open at a time.
//
// Threads: every method runs on the thread that opened the output. The
// mixer itself runs on SDL's audio thread; a MixWatcher is called there.

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

struct Mix_Chunk;

namespace host {

// What the device is asked for: 16-bit samples, two channels, 48 kHz and a
// period of 256 frames (5.3 ms), so a clip starts within one period. Where
// the device wants something else it gets its own way and clips are
// converted to it.
inline constexpr int kAudioFrequency = 48000;
inline constexpr int kAudioChannels = 2;
inline constexpr int kAudioPeriodFrames = 256;

// One period of mixed sound as the mixer hands it to the device.
struct MixedPeriod {
  std::size_t frames = 0;
  int frequency = 0;     // frames per second
  bool audible = false;  // some sample differs from silence
};
using MixWatcher = std::function<void(const MixedPeriod&)>;

struct AudioFormat {
  int frequency = 0;
  int channels = 0;
};

class AudioOutput {
 public:
  // The default output device, or else the first other device that opens;
  // null when none does (or another output is still open). `watcher`, when
  // given, sees every period the mixer hands to the device; it must be quick.
  static std::unique_ptr<AudioOutput> open(MixWatcher watcher = {});

  // Closes the device (clips still playing stop) and frees every clip.
  ~AudioOutput();
  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;

  AudioFormat format() const { return format_; }

  // Decodes `bytes` (the format is recognised from the bytes), converts the
  // clip to the device's format and starts it at once, beside every clip
  // still playing. False when the bytes do not decode or the mixer refuses.
  bool play(std::string_view bytes);

  // Frees the clips that have finished; true while some clip still plays.
  bool release_finished();

 private:
  AudioOutput(AudioFormat format, MixWatcher watcher);
  static void watch_period(void* self, unsigned char* stream, int length);

  AudioFormat format_;
  unsigned char silence_ = 0;
  std::size_t frame_bytes_ = 0;
  MixWatcher watcher_;
  struct FreeClip {
    void operator()(Mix_Chunk* clip) const;
  };
  using Clip = std::unique_ptr<Mix_Chunk, FreeClip>;
  // The clip last started on each mixer channel, owned here so that it is
  // freed on this thread, never inside the mixer's callback.
  std::vector<Clip> clips_;
};

}  // namespace host
