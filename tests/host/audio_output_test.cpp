#include <gtest/gtest.h>

#include "host/audio/audio_output.h"
#include "tests/host/scoped_variable.h"

namespace {

// Whatever this machine has (a sound card, a sound server, or neither),
// looking for a device writes nothing; on a machine without one, the
// sound libraries would otherwise report each failed attempt.
TEST(AudioOutput, LookingForADeviceWritesNothingToStandardError) {
  ScopedVariable driver("SDL_AUDIODRIVER", nullptr);
  testing::internal::CaptureStderr();
  { auto output = host::AudioOutput::open(); }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(AudioOutput, OnlyOneIsOpenAtATime) {
  ScopedVariable driver("SDL_AUDIODRIVER", "disk");
  ScopedVariable file("SDL_DISKAUDIOFILE", "/dev/null");
  auto first = host::AudioOutput::open();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(host::AudioOutput::open(), nullptr);
  first.reset();
  EXPECT_NE(host::AudioOutput::open(), nullptr);
}

}  // namespace
