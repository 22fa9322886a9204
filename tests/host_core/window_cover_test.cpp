#include "host/core/window_cover.h"

#include <gtest/gtest.h>

#include <optional>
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

// One report about the root's children, or the server's answer about one
// window, as the stack hears it.
struct Report {
  enum Kind {
    Created,
    Removed,
    Adopted,
    Configured,
    Moved,
    Mapped,
    Unmapped,
    Raised,
    Lowered,
    Told
  };
  Kind kind;
  host::WindowId id;
  PixelRect rect{};
  host::WindowId below = 0;
  bool draws = true;
};

Report created(host::WindowId id, PixelRect rect) { return {Report::Created, id, rect}; }
Report removed(host::WindowId id) { return {Report::Removed, id}; }
Report adopted(host::WindowId id) { return {Report::Adopted, id}; }
Report configured(host::WindowId id, PixelRect rect, host::WindowId below) {
  return {Report::Configured, id, rect, below};
}
Report moved(host::WindowId id, int x, int y) { return {Report::Moved, id, {x, y, 0, 0}}; }
Report mapped(host::WindowId id) { return {Report::Mapped, id}; }
Report unmapped(host::WindowId id) { return {Report::Unmapped, id}; }
Report raised(host::WindowId id) { return {Report::Raised, id}; }
Report lowered(host::WindowId id) { return {Report::Lowered, id}; }
// The server's answer: mapped, of this rectangle, drawing or input only.
Report told(host::WindowId id, PixelRect rect, bool draws = true) {
  return {Report::Told, id, rect, 0, draws};
}

void hear(host::WindowStack& stack, const Report& report) {
  switch (report.kind) {
    case Report::Created:
      return stack.created(report.id, report.rect);
    case Report::Removed:
      return stack.removed(report.id);
    case Report::Adopted:
      return stack.adopted(report.id);
    case Report::Configured:
      return stack.configured(report.id, report.rect, report.below);
    case Report::Moved:
      return stack.moved(report.id, report.rect.x, report.rect.y);
    case Report::Mapped:
      return stack.set_mapped(report.id, true);
    case Report::Unmapped:
      return stack.set_mapped(report.id, false);
    case Report::Raised:
      return stack.circulated(report.id, true);
    case Report::Lowered:
      return stack.circulated(report.id, false);
    case Report::Told:
      return stack.describe(report.id, report.rect, true, report.draws);
  }
}

// The keypad is window 1; window 9 lies below it, over the whole screen.
constexpr host::WindowId kOwn = 1;
constexpr PixelRect kScreen{0, 0, 1920, 1080};
constexpr PixelRect kOver{1500, 600, 450, 450};
constexpr PixelRect kBeside{100, 100, 450, 450};
constexpr PixelRect kLeftHalf{1500, 600, 200, 450};
constexpr PixelRect kRightHalf{1700, 600, 200, 450};

struct StackCase {
  const char* name;
  std::vector<host::WindowId> taken;  // the order the server answered
  std::vector<Report> reports;
  std::vector<host::WindowId> order;  // bottom to top afterwards
  std::vector<host::WindowId> unknown;
  std::optional<bool> covered;
};

TEST(WindowStack, FollowsTheReportsAndTellsWhatLiesAboveTheWindow) {
  const std::vector<host::WindowId> taken{9, kOwn};
  const Report own = told(kOwn, kKeypad);
  const Report below = told(9, kScreen);
  const StackCase cases[] = {
      {"nothing above", taken, {own, below}, {9, 1}, {}, false},
      {"its own rectangle is asked first", taken, {}, {9, 1}, {1}, std::nullopt},
      {"a window taken with the order is asked about once it is above",
       {9, kOwn, 5},
       {own},
       {9, 1, 5},
       {5},
       std::nullopt},
      {"the answer about it decides", {9, kOwn, 5}, {own, told(5, kOver)}, {9, 1, 5}, {}, true},
      {"a window beside it decides nothing, though its mapping is unknown",
       {9, kOwn, 5},
       {own, configured(5, kBeside, 1)},
       {9, 1, 5},
       {},
       false},
      {"a new window is on top and unmapped",
       taken,
       {own, created(2, kOver)},
       {9, 1, 2},
       {},
       false},
      {"once mapped, whether it draws is asked",
       taken,
       {own, created(2, kOver), mapped(2)},
       {9, 1, 2},
       {2},
       std::nullopt},
      {"a mapped window over it hides it",
       taken,
       {own, created(2, kOver), mapped(2), told(2, kOver)},
       {9, 1, 2},
       {},
       true},
      {"an input-only window hides nothing",
       taken,
       {own, created(2, kOver), mapped(2), told(2, kOver, false)},
       {9, 1, 2},
       {},
       false},
      {"unmapped again",
       taken,
       {own, created(2, kOver), told(2, kOver), unmapped(2)},
       {9, 1, 2},
       {},
       false},
      {"moved beside it",
       taken,
       {own, created(2, kOver), told(2, kOver), configured(2, kBeside, 1)},
       {9, 1, 2},
       {},
       false},
      {"moved back over it",
       taken,
       {own, created(2, kOver), told(2, kOver), configured(2, kBeside, 1), configured(2, kOver, 1)},
       {9, 1, 2},
       {},
       true},
      {"restacked just above the window below it",
       taken,
       {own, created(2, kOver), told(2, kOver), configured(2, kOver, 9)},
       {9, 2, 1},
       {},
       false},
      {"restacked to the bottom",
       taken,
       {own, created(2, kOver), told(2, kOver), configured(2, kOver, 0)},
       {2, 9, 1},
       {},
       false},
      {"raised over it again by a restack",
       taken,
       {own, created(2, kOver), told(2, kOver), configured(2, kOver, 0), configured(2, kOver, 1)},
       {9, 1, 2},
       {},
       true},
      {"its own window restacked to the bottom",
       taken,
       {own, below, created(2, kOver), told(2, kOver), configured(1, kKeypad, 0)},
       {1, 9, 2},
       {},
       true},
      {"lowered to the bottom by a circulation",
       taken,
       {own, created(2, kOver), told(2, kOver), lowered(2)},
       {2, 9, 1},
       {},
       false},
      {"raised to the top by a circulation", taken, {own, below, raised(9)}, {1, 9}, {}, true},
      {"moved over it by its gravity",
       taken,
       {own, created(2, kBeside), told(2, kBeside), moved(2, 1500, 600)},
       {9, 1, 2},
       {},
       true},
      {"two windows hide it together",
       taken,
       {own, created(2, kLeftHalf), told(2, kLeftHalf), created(3, kRightHalf),
        told(3, kRightHalf)},
       {9, 1, 2, 3},
       {},
       true},
      {"one of the two destroyed",
       taken,
       {own, created(2, kLeftHalf), told(2, kLeftHalf), created(3, kRightHalf), told(3, kRightHalf),
        removed(3)},
       {9, 1, 2},
       {},
       false},
      {"a window reparented into the root is on top, unmapped",
       taken,
       {own, adopted(4)},
       {9, 1, 4},
       {},
       false},
      {"once mapped, its size is asked",
       taken,
       {own, adopted(4), mapped(4)},
       {9, 1, 4},
       {4},
       std::nullopt},
      {"its own window taken into a frame", taken, {own, removed(kOwn)}, {9}, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host::WindowStack stack;
    stack.reset(c.taken);
    for (const auto& report : c.reports) hear(stack, report);
    EXPECT_TRUE(stack.in_step());
    std::vector<host::WindowId> order;
    for (const auto& window : stack.windows()) order.push_back(window.id);
    EXPECT_EQ(order, c.order);
    EXPECT_EQ(stack.unknown_for(kOwn), c.unknown);
    EXPECT_EQ(stack.covered(kOwn), c.covered);
  }
}

TEST(WindowStack,
     AReportThatDoesNotFitPutsItOutOfStepUntilTheOrderIsTakenAgainWhichKeepsWhatItKnew) {
  const struct {
    const char* name;
    Report report;
  } cases[] = {
      {"a window created twice", created(kOwn, kOver)},
      {"a window adopted that it holds", adopted(9)},
      {"an unknown window destroyed", removed(7)},
      {"an unknown window configured", configured(7, kOver, kOwn)},
      {"restacked above an unknown sibling", configured(9, kScreen, 7)},
      {"restacked above itself", configured(9, kScreen, 9)},
      {"an unknown window mapped", mapped(7)},
      {"an unknown window unmapped", unmapped(7)},
      {"an unknown window raised", raised(7)},
      {"an unknown window moved by its gravity", moved(7, 0, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host::WindowStack stack;
    stack.reset({9, kOwn});
    hear(stack, told(kOwn, kKeypad));
    hear(stack, c.report);
    EXPECT_FALSE(stack.in_step());
    EXPECT_FALSE(stack.covered(kOwn).has_value());
    EXPECT_TRUE(stack.unknown_for(kOwn).empty());
    // Its own rectangle is still known; the window it did not know is asked about.
    stack.reset({9, kOwn, 7});
    EXPECT_TRUE(stack.in_step());
    EXPECT_EQ(stack.unknown_for(kOwn), std::vector<host::WindowId>{7});
    hear(stack, told(7, kOver));
    EXPECT_EQ(stack.covered(kOwn), true);
  }
}

}  // namespace
