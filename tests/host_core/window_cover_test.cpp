#include "host/core/window_cover.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using host::PixelRect;

// The keypad as it stands on a 1920x1080 screen.
constexpr PixelRect kKeypad{1530, 670, 350, 330};

struct Case {
  const char* name;
  std::vector<PixelRect> above;
  bool hidden;
};

TEST(WindowCover, TheWindowsAboveHideAllOfItOrNot) {
  const Case cases[] = {
      {"nothing above", {}, false},
      {"the same rectangle", {kKeypad}, true},
      {"a larger window", {{1500, 600, 400, 450}}, true},
      {"the whole screen", {{0, 0, 1920, 1080}}, true},
      {"one pixel short on the right", {{1530, 670, 349, 330}}, false},
      {"one pixel short at the top", {{1530, 671, 350, 329}}, false},
      {"a hole in the middle", {{1530, 670, 350, 100}, {1530, 900, 350, 100}}, false},
      {"two halves side by side", {{1500, 600, 200, 450}, {1700, 600, 200, 450}}, true},
      {"four overlapping quarters",
       {{1500, 650, 220, 200}, {1700, 650, 200, 200}, {1500, 840, 220, 200}, {1700, 840, 200, 200}},
       true},
      {"a window beside it", {{1000, 670, 530, 330}}, false},
      {"a window of no size over it", {{1530, 670, 0, 330}, {1530, 670, 350, 0}}, false},
      {"a cross that leaves the corners", {{1530, 700, 350, 270}, {1560, 670, 290, 330}}, false},
      {"the cross and its four corners",
       {{1530, 700, 350, 270},
        {1560, 670, 290, 330},
        {1530, 670, 30, 30},
        {1850, 670, 30, 30},
        {1530, 970, 30, 30},
        {1850, 970, 30, 30}},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(host::hidden_by(kKeypad, c.above), c.hidden);
  }
}

}  // namespace
