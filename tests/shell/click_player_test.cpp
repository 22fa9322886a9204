#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/audio/audio_output.h"
#include "shell/commands.h"
#include "shell/sound/click_player.h"
#include "tests/host/scoped_variable.h"
#include "tests/shell/real_app.h"
#include "tests/shell/scratch_folder.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A resource folder of the test's own, in place of the executable's folder.
class ResourceFolder : public host::Paths {
 public:
  explicit ResourceFolder(fs::path folder) : folder_(std::move(folder)) {}
  host::Result<fs::path> settings_dir() const override { return host::make_error("no settings"); }
  host::Result<fs::path> resource_dir() const override { return folder_; }
  host::Result<fs::path> resolve_resource(std::string_view relative) const override {
    return folder_ / relative;
  }
  host::Result<fs::path> home_dir() const override { return host::make_error("no home"); }

 private:
  fs::path folder_;
};

constexpr int kClipFrames = host::kAudioFrequency / 10;  // 100 ms

// Sound n of the fixture: 100 ms of the constant level 1000 * (n + 1) in the
// output's own format (16-bit, stereo, 48 kHz), so that what reaches the
// device names the sounds that were mixed into it.
std::int16_t level_of(std::size_t sound) { return static_cast<std::int16_t>(1000 * (sound + 1)); }

std::string wav_of_level(std::int16_t level) {
  const std::uint32_t data_bytes = kClipFrames * host::kAudioChannels * 2;
  std::string wav;
  auto put = [&](std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) wav.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
  };
  wav += "RIFF";
  put(36 + data_bytes, 4);
  wav += "WAVEfmt ";
  put(16, 4);
  put(1, 2);  // PCM
  put(host::kAudioChannels, 2);
  put(host::kAudioFrequency, 4);
  put(host::kAudioFrequency * host::kAudioChannels * 2, 4);
  put(host::kAudioChannels * 2, 2);
  put(16, 2);
  wav += "data";
  put(data_bytes, 4);
  for (int i = 0; i < kClipFrames * host::kAudioChannels; ++i)
    put(static_cast<std::uint16_t>(level), 2);
  return wav;
}

shell::ClickSounds fixture_sounds() {
  shell::ClickSounds sounds;
  for (std::size_t n = 0; n < sounds.size(); ++n) sounds[n] = wav_of_level(level_of(n));
  return sounds;
}

void write_file(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

// Writes the fixture's sounds as resources/click-<n>.wav, leaving out `missing`.
void write_resources(const fs::path& folder, std::vector<std::size_t> missing = {}) {
  const auto sounds = fixture_sounds();
  for (std::size_t n = 0; n < sounds.size(); ++n) {
    if (std::find(missing.begin(), missing.end(), n) == missing.end())
      write_file(folder / "resources" / ("click-" + std::to_string(n) + ".wav"), sounds[n]);
  }
}

fs::path sound_file(const fs::path& folder, int n) {
  return folder / "resources" / ("click-" + std::to_string(n) + ".wav");
}

TEST(ClickSoundLoading, ReadsTheFiveFilesInNumberOrderWithoutLookingAtThem) {
  shell_test::ScratchFolder folder;
  write_resources(folder.path());
  write_file(sound_file(folder.path(), 2), "not audio at all");
  auto sounds = shell::load_click_sounds(ResourceFolder(folder.path()));
  ASSERT_TRUE(sounds.ok()) << sounds.error().message;
  EXPECT_EQ(sounds.value()[0], wav_of_level(level_of(0)));
  EXPECT_EQ(sounds.value()[2], "not audio at all");
  EXPECT_EQ(sounds.value()[4], wav_of_level(level_of(4)));
}

TEST(ClickSoundLoading, OnlyTheFirstFailureIsReported) {
  struct Case {
    std::vector<std::size_t> missing;
    int named;
  };
  const std::vector<Case> cases{{{3}, 3}, {{1, 3}, 1}, {{0, 1, 2, 3, 4}, 0}, {{4}, 4}};
  for (const auto& c : cases) {
    shell_test::ScratchFolder folder;
    write_resources(folder.path(), c.missing);
    auto sounds = shell::load_click_sounds(ResourceFolder(folder.path()));
    ASSERT_FALSE(sounds.ok());
    EXPECT_EQ(sounds.error().message, "failed to read " +
                                          sound_file(folder.path(), c.named).string() +
                                          ": No such file or directory");
  }
}

TEST(ClickSoundLoading, AFolderInPlaceOfASoundIsAReadError) {
  shell_test::ScratchFolder folder;
  write_resources(folder.path(), {1});
  fs::create_directories(sound_file(folder.path(), 1));
  auto sounds = shell::load_click_sounds(ResourceFolder(folder.path()));
  ASSERT_FALSE(sounds.ok());
  EXPECT_EQ(sounds.error().message,
            "failed to read " + sound_file(folder.path(), 1).string() + ": Is a directory");
}

// The player on SDL's disk driver, which writes what the mixer hands to the
// device into a file: 16-bit stereo samples at 48 kHz.
class ClickPlayerOnDisk : public ::testing::Test {
 protected:
  // Sends `clicks` together to a player thread of the test's own, waits
  // until they have played out, ends the player and gives the device's
  // samples.
  std::vector<std::int16_t> play(shell::ClickSounds sounds,
                                 const std::vector<std::uint64_t>& clicks) {
    std::mutex mutex;  // guards heard and quiet_after
    std::condition_variable changed;
    bool heard = false;
    int quiet_after = 0;
    auto watcher = [&](const host::MixedPeriod& period) {
      std::lock_guard lock(mutex);
      if (period.audible) {
        heard = true;
        quiet_after = 0;
      } else if (heard) {
        ++quiet_after;
      }
      changed.notify_all();
    };

    auto ends = shell::make_queue<std::uint64_t>();
    std::thread player(shell::run_click_player, std::move(ends.receiver), std::move(sounds),
                       watcher);
    {
      auto sender = std::move(ends.sender);
      for (auto click : clicks) EXPECT_TRUE(sender.send(click));
      std::unique_lock lock(mutex);
      // 40 quiet periods after the last sound: everything sent has played.
      EXPECT_TRUE(changed.wait_for(lock, 20s, [&] { return heard && quiet_after >= 40; }))
          << "the clicks never played out";
    }
    player.join();

    std::ifstream file(raw_, std::ios::binary);
    std::string bytes(std::istreambuf_iterator<char>(file), {});
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
  }

  static std::int16_t loudest(const std::vector<std::int16_t>& samples) {
    return samples.empty() ? 0 : *std::max_element(samples.begin(), samples.end());
  }

  // Frames from the first sounding sample to the last.
  static std::size_t sounding_frames(const std::vector<std::int16_t>& samples) {
    auto first = std::find_if(samples.begin(), samples.end(), [](auto s) { return s != 0; });
    auto last = std::find_if(samples.rbegin(), samples.rend(), [](auto s) { return s != 0; });
    if (first == samples.end()) return 0;
    const auto span = static_cast<std::size_t>(std::distance(first, last.base()));
    return span / host::kAudioChannels;
  }

  shell_test::ScratchFolder scratch_;
  const fs::path raw_ = scratch_.path() / "device.raw";
  ScopedVariable driver_{"SDL_AUDIODRIVER", "disk"};
  ScopedVariable file_{"SDL_DISKAUDIOFILE", raw_.c_str()};
  // One millisecond per period: the device runs about five times faster than
  // real time.
  ScopedVariable delay_{"SDL_DISKAUDIODELAY", "1"};
};

TEST_F(ClickPlayerOnDisk, FiveClicksSentTogetherSoundTogether) {
  const auto samples = play(fixture_sounds(), {0, 1, 2, 3, 4});
  // The summed level of all five is heard, and for about one clip's length,
  // not for five clips one after the other.
  EXPECT_EQ(loudest(samples), 15000);
  EXPECT_GE(sounding_frames(samples), std::size_t{kClipFrames});
  EXPECT_LT(sounding_frames(samples), std::size_t{2 * kClipFrames});
}

TEST_F(ClickPlayerOnDisk, TheClickNumberPicksTheSoundModuloFive) {
  struct Case {
    std::uint64_t click;
    std::int16_t heard;
  };
  const std::vector<Case> cases{{7, level_of(2)}, {0, level_of(0)}, {9, level_of(4)}};
  for (const auto& c : cases) {
    const auto samples = play(fixture_sounds(), {c.click});
    EXPECT_EQ(loudest(samples), c.heard) << c.click;
    EXPECT_EQ(sounding_frames(samples), std::size_t{kClipFrames}) << c.click;
  }
}

// Standard error without the two lines with which the disk driver announces
// itself each time it opens.
std::string without_disk_driver_notice(const std::string& text) {
  std::string kept;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    const std::string line = text.substr(start, end - start);
    if (line.rfind("CRITICAL: You are using the SDL disk i/o audio driver!", 0) != 0 &&
        line.rfind("CRITICAL:  Writing to file [", 0) != 0)
      kept += line;
    start = end;
  }
  return kept;
}

TEST_F(ClickPlayerOnDisk, ASoundThatIsNotAudioIsSilentAndTheOthersStillClick) {
  auto sounds = fixture_sounds();
  sounds[1] = "RIFF but not audio";
  testing::internal::CaptureStderr();
  const auto samples = play(sounds, {1, 0, 2, 3, 4});
  EXPECT_EQ(without_disk_driver_notice(testing::internal::GetCapturedStderr()), "");
  EXPECT_EQ(loudest(samples), 15000 - level_of(1));
}

std::string unregistered_player() {
  return "command play_click_sound: parameter player needs state that was never registered";
}

host::Json dispatch_play(host::App& app, std::uint64_t index, std::string* error) {
  auto responder = std::make_shared<shell_test::RecordingResponder>();
  host::CommandCall call{"play_click_sound", {{"index", index}}, "main", responder};
  EXPECT_TRUE(shell::dispatch_command(app, call));
  if (error) *error = responder->error().value_or("");
  return responder->answer().value_or(host::Json("no answer"));
}

class ClickPlayerSetup : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = shell_test::build_real_app();
    ASSERT_NE(app_, nullptr);
  }
  shell_test::ScratchDataHome data_home_;
  shell_test::ScratchFolder folder_;
  std::unique_ptr<host::App> app_;
};

TEST_F(ClickPlayerSetup, AMissingSoundGivesOneLineAndNoPlayer) {
  write_resources(folder_.path(), {3});
  testing::internal::CaptureStderr();
  shell::init_click_player(*app_, ResourceFolder(folder_.path()));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "failed to init click player: failed to read " +
                                                        sound_file(folder_.path(), 3).string() +
                                                        ": No such file or directory\n");
  EXPECT_EQ(app_->state().get<shell::ClickPlayer>(), nullptr);
  for (std::uint64_t index : {0, 3, 4, 7}) {
    std::string error;
    dispatch_play(*app_, index, &error);
    EXPECT_EQ(error, unregistered_player()) << index;
  }
}

TEST_F(ClickPlayerSetup, WithoutAnAudioDeviceEveryClickSucceedsSilently) {
  ScopedVariable driver("SDL_AUDIODRIVER", "no-such-audio-driver");
  write_resources(folder_.path());
  testing::internal::CaptureStderr();
  shell::init_click_player(*app_, ResourceFolder(folder_.path()));
  auto player = app_->state().get<shell::ClickPlayer>();
  ASSERT_NE(player, nullptr);

  // The player ends at once; from then on its queue takes nothing.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (player->sender.send(0) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(5ms);
  EXPECT_FALSE(player->sender.send(0)) << "the player is still waiting for clicks";

  for (std::uint64_t index : {0, 2, 4, 12}) {
    std::string error;
    EXPECT_EQ(dispatch_play(*app_, index, &error), host::Json(nullptr)) << error;
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
