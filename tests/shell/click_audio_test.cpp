#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "shell/commands.h"
#include "tests/shell/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

class ClickAudio : public ::testing::Test {
 protected:
  fs::path write(const std::string& name, const std::string& bytes) {
    std::ofstream(folder_ / name, std::ios::binary) << bytes;
    return folder_ / name;
  }
  shell_test::ScratchFolder scratch_;
  const fs::path folder_ = scratch_.path();
};

TEST_F(ClickAudio, AnswersEveryByteAsADecimalNumberWithoutSpaces) {
  struct Case {
    std::string bytes;
    std::string answer;
  };
  const Case cases[] = {
      {"RIF", "[82,73,70]"},
      {"", "[]"},
      {std::string("\x00\x7f\x80\xff", 4), "[0,127,128,255]"},
  };
  for (const auto& c : cases) {
    auto answer = shell::click_audio_answer(write("click-0.wav", c.bytes));
    ASSERT_TRUE(answer.ok()) << answer.error().message;
    EXPECT_EQ(answer.value().dump(), c.answer);
  }
}

TEST_F(ClickAudio, AMissingFileNamesItsPathAndTheSystemsMessage) {
  const fs::path missing = folder_ / "resources" / "click-0.wav";
  auto answer = shell::click_audio_answer(missing);
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().message,
            "failed to read " + missing.string() + ": No such file or directory");
}

}  // namespace
