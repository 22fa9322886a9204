#include <gtest/gtest.h>

#include <vector>

#include "shell/keypad_window/settings_window.h"

namespace {

struct PositionCase {
  host::PhysicalPosition keypad;
  double scale;
  std::uint32_t outer_width;
  double x, y;
};

TEST(SettingsWindowPosition, BesideTheKeypadInLogicalPixels) {
  const std::vector<PositionCase> cases{
      {{1500, 700}, 1.5, 525, 640, 700 / 1.5},  // 360 to the left
      {{200, 50}, 1.0, 350, 560, 50},           // no room on the left: 10 to the right
      {{360, 80}, 1.0, 350, 0, 80},             // 0 is not below 0: stays left
      {{359, 80}, 1.0, 350, 719, 80},
      {{800, -40}, 1.0, 350, 440, 0},       // above the top: level with 0
      {{-1200, 300}, 1.0, 350, -840, 300},  // monitor left of the primary one
  };
  for (const auto& c : cases) {
    const auto position = shell::settings_window_position(c.keypad, c.scale, c.outer_width);
    EXPECT_DOUBLE_EQ(position.x, c.x) << "keypad at " << c.keypad.x << "," << c.keypad.y;
    EXPECT_DOUBLE_EQ(position.y, c.y) << "keypad at " << c.keypad.x << "," << c.keypad.y;
  }
}

}  // namespace
