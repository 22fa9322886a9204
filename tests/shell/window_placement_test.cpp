/*
 * Checks how the keypad window is placed and toggled. fallback_window_position is tested against a
 * table of monitor and window sizes. place_window gets a FakeMonitors whose point and primary
 * queries can be made to fail, plus a recording FakeWindow, so each case is judged by the exact
 * moves issued. toggle_window is judged the same way from known, unknown and failing visibility.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "shell/keypad_window/main_window.h"
#include "shell/keypad_window/window_placement.h"
#include "tests/shell/fake_window.h"

namespace {

using shell_test::FakeWindow;

struct FallbackCase {
  host::PhysicalSize monitor;
  host::PhysicalSize window;
  host::PhysicalPosition expected;
};

TEST(FallbackWindowPosition, SitsNearTheBottomRightCornerButNeverBelowZero) {
  // For 1920x1080 and 350x310, x is 1920 - 350 - 40 = 1530 and y is 1080 - 310 - 100 = 670. Each
  // value is clamped at 0, so a 400-high monitor gives 400 - 310 - 100 = -10, which becomes 0.
  const std::vector<FallbackCase> cases{
      {{1920, 1080}, {350, 310}, {1530, 670}}, {{3840, 2160}, {700, 620}, {3100, 1440}},
      {{390, 1080}, {350, 310}, {0, 670}},   // exactly W - w - 40 = 0
      {{300, 1080}, {350, 310}, {0, 670}},   // narrower than the window
      {{1920, 400}, {350, 310}, {1530, 0}},  // lower than h + 100
      {{100, 100}, {350, 310}, {0, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shell::fallback_window_position(c.monitor, c.window), c.expected)
        << c.monitor.width << "x" << c.monitor.height << " with " << c.window.width << "x"
        << c.window.height;
  }
}

class FakeMonitors : public shell::MonitorQueries {
 public:
  // Monitors as rectangles; the first is the primary one.
  std::vector<host::Monitor> monitors;
  // Make the matching query return an error instead of an answer.
  bool point_query_fails = false;
  bool primary_query_fails = false;

  host::Result<std::optional<host::Monitor>> monitor_from_point(host::PhysicalPosition p) override {
    if (point_query_fails) return host::make_error("no answer");
    for (const auto& m : monitors) {
      // The left and top edges belong to a monitor and the right and bottom edges do not, so x
      // 1919 is inside a 1920-wide monitor at 0 and x 1920 is not. Widening to int64 keeps
      // position plus size from overflowing.
      if (p.x >= m.position.x && p.y >= m.position.y &&
          p.x < m.position.x + static_cast<std::int64_t>(m.size.width) &&
          p.y < m.position.y + static_cast<std::int64_t>(m.size.height))
        return std::optional<host::Monitor>(m);
    }
    // No monitor holds the point: this is an empty answer, which differs from a failed query.
    return std::optional<host::Monitor>();
  }
  host::Result<host::Monitor> primary_monitor() override {
    // An empty monitor list behaves like a failing query.
    if (primary_query_fails || monitors.empty()) return host::make_error("no primary monitor");
    return monitors.front();
  }
};

const host::Monitor kPrimary{"primary", {0, 0}, {1920, 1080}, 1.0};
// Spans x from -1280 to -1, so negative saved points can land on it.
const host::Monitor kLeftOfPrimary{"left", {-1280, 0}, {1280, 1024}, 1.0};

struct PlacementCase {
  std::string name;
  std::optional<shell::WindowState> saved;
  std::vector<host::Monitor> monitors;
  bool point_query_fails = false;
  bool primary_query_fails = false;
  bool outer_size_fails = false;
  std::vector<std::string> expected_calls;
};

TEST(PlaceWindow, UsesTheSavedCornerOnlyWhenAMonitorHoldsIt) {
  // A saved corner is used only when the point query finds a monitor holding it. Otherwise,
  // including when the query fails, the window goes to the fallback position on the primary
  // monitor, 1530,670 here. If the primary monitor or the outer size cannot be read, no move is
  // made.
  const std::vector<PlacementCase> cases{
      {"saved point on a monitor",
       shell::WindowState{100, 200},
       {kPrimary},
       false,
       false,
       false,
       {"move 100,200"}},
      {"one pixel inside the right edge",
       shell::WindowState{1919, 5},
       {kPrimary},
       false,
       false,
       false,
       {"move 1919,5"}},
      {"negative point on a monitor left of the primary",
       shell::WindowState{-1000, 10},
       {kPrimary, kLeftOfPrimary},
       false,
       false,
       false,
       {"move -1000,10"}},
      {"monitor no longer connected",
       shell::WindowState{-1000, 10},
       {kPrimary},
       false,
       false,
       false,
       {"move 1530,670"}},
      {"monitor query fails",
       shell::WindowState{100, 200},
       {kPrimary},
       true,
       false,
       false,
       {"move 1530,670"}},
      {"nothing saved", std::nullopt, {kPrimary}, false, false, false, {"move 1530,670"}},
      {"no primary monitor", std::nullopt, {kPrimary}, false, true, false, {}},
      {"outer size unknown", std::nullopt, {kPrimary}, false, false, true, {}},
  };
  for (const auto& c : cases) {
    FakeMonitors monitors;
    monitors.monitors = c.monitors;
    monitors.point_query_fails = c.point_query_fails;
    monitors.primary_query_fails = c.primary_query_fails;
    FakeWindow window;
    // Emptying outer leaves the fake window with no outer size to report.
    if (c.outer_size_fails) window.outer.reset();

    shell::place_window(c.saved, monitors, window);
    EXPECT_EQ(window.calls, c.expected_calls) << c.name;
  }
}

struct ToggleCase {
  std::string name;
  std::optional<bool> visible;
  bool show_fails;
  std::vector<std::string> expected_calls;
};

TEST(ToggleWindow, HidesAVisibleWindowAndShowsAndFocusesAnyOther) {
  // Unknown visibility is treated as hidden, and a failed show is still followed by focus.
  const std::vector<ToggleCase> cases{
      {"visible", true, false, {"hide"}},
      {"hidden", false, false, {"show", "focus"}},
      {"visibility unknown", std::nullopt, false, {"show", "focus"}},
      {"show fails", false, true, {"show", "focus"}},
  };
  for (const auto& c : cases) {
    FakeWindow window;
    window.visible = c.visible;
    window.show_fails = c.show_fails;
    shell::toggle_window(window);
    EXPECT_EQ(window.calls, c.expected_calls) << c.name;
  }
}

}  // namespace
