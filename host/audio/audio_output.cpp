#include "host/audio/audio_output.h"

#include <algorithm>
#include <atomic>
#include <climits>

#include <SDL.h>
#include <SDL_mixer.h>
#include <dlfcn.h>

namespace host {
namespace {

// SDL_mixer keeps one mixer per process.
std::atomic<bool> output_is_open{false};

// Channels the mixer starts with; play() doubles them when all are busy.
constexpr int kFirstChannels = 8;

extern "C" {
using AlsaErrorHandler = void (*)(const char* file, int line, const char* function, int error,
                                  const char* format, ...);
using AlsaSetErrorHandler = int (*)(AlsaErrorHandler handler);
void drop_alsa_error(const char*, int, const char*, int, const char*, ...) {}
}

// On a machine without a sound card libasound writes its own lines to
// standard error while SDL looks for a device; a device that does not open
// must stay silent. The library stays loaded, so SDL's ALSA back end, which
// loads it too, shares the handler.
void quiet_alsa() {
  static const bool quieted = [] {
    void* alsa = dlopen("libasound.so.2", RTLD_NOW);
    if (!alsa) return false;
    auto set_handler =
        reinterpret_cast<AlsaSetErrorHandler>(dlsym(alsa, "snd_lib_error_set_handler"));
    if (set_handler) set_handler(&drop_alsa_error);
    return set_handler != nullptr;
  }();
  static_cast<void>(quieted);
}

bool open_mixer(const char* device) {
  return Mix_OpenAudioDevice(kAudioFrequency, AUDIO_S16SYS, kAudioChannels, kAudioPeriodFrames,
                             device, SDL_AUDIO_ALLOW_ANY_CHANGE) == 0;
}

bool open_some_device() {
  if (open_mixer(nullptr)) return true;
  const int count = SDL_GetNumAudioDevices(0);
  for (int i = 0; i < count; ++i) {
    const char* name = SDL_GetAudioDeviceName(i, 0);
    if (name && open_mixer(name)) return true;
  }
  return false;
}

}  // namespace

std::unique_ptr<AudioOutput> AudioOutput::open(MixWatcher watcher) {
  if (output_is_open.exchange(true)) return nullptr;
  // Audio brings up SDL's event subsystem, which would otherwise take over
  // SIGINT and SIGTERM and keep them from ending the program.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  quiet_alsa();
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    output_is_open = false;
    return nullptr;
  }
  if (!open_some_device()) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    output_is_open = false;
    return nullptr;
  }

  AudioFormat format;
  Uint16 sample_format = 0;
  Mix_QuerySpec(&format.frequency, &sample_format, &format.channels);
  std::unique_ptr<AudioOutput> output(new AudioOutput(format, std::move(watcher)));
  output->silence_ = sample_format == AUDIO_U8 ? 0x80 : 0x00;
  output->frame_bytes_ =
      static_cast<std::size_t>(SDL_AUDIO_BITSIZE(sample_format) / 8 * std::max(format.channels, 1));
  Mix_AllocateChannels(kFirstChannels);
  if (output->watcher_) Mix_SetPostMix(&AudioOutput::watch_period, output.get());
  return output;
}

void AudioOutput::FreeClip::operator()(Mix_Chunk* clip) const { Mix_FreeChunk(clip); }

AudioOutput::AudioOutput(AudioFormat format, MixWatcher watcher)
    : format_(format), watcher_(std::move(watcher)) {}

AudioOutput::~AudioOutput() {
  Mix_SetPostMix(nullptr, nullptr);
  Mix_HaltChannel(-1);
  clips_.clear();  // while the mixer is still open
  Mix_CloseAudio();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  output_is_open = false;
}

bool AudioOutput::play(std::string_view bytes) {
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return false;
  // The decoder only reads: the caller's bytes are never changed.
  SDL_RWops* source = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
  if (!source) return false;
  Clip clip(Mix_LoadWAV_RW(source, 1));  // 1: closes the source
  if (!clip) return false;

  int channel = Mix_PlayChannel(-1, clip.get(), 0);
  if (channel < 0) {
    // Every channel is busy: the new clip gets twice as many to choose from.
    Mix_AllocateChannels(std::max(Mix_AllocateChannels(-1), 1) * 2);
    channel = Mix_PlayChannel(-1, clip.get(), 0);
  }
  if (channel < 0) return false;
  const auto slot = static_cast<std::size_t>(channel);
  if (clips_.size() <= slot) clips_.resize(slot + 1);
  // The channel was free, so the clip it held before has finished.
  clips_[slot] = std::move(clip);
  return true;
}

bool AudioOutput::release_finished() {
  bool playing = false;
  for (std::size_t channel = 0; channel < clips_.size(); ++channel) {
    if (!clips_[channel]) continue;
    if (Mix_Playing(static_cast<int>(channel))) {
      playing = true;
      continue;
    }
    clips_[channel].reset();
  }
  return playing;
}

void AudioOutput::watch_period(void* self, unsigned char* stream, int length) {
  auto* output = static_cast<AudioOutput*>(self);
  const auto bytes = static_cast<std::size_t>(std::max(length, 0));
  MixedPeriod period;
  period.frames = output->frame_bytes_ ? bytes / output->frame_bytes_ : 0;
  period.frequency = output->format_.frequency;
  period.audible =
      std::any_of(stream, stream + bytes, [&](unsigned char b) { return b != output->silence_; });
  output->watcher_(period);
}

}  // namespace host
