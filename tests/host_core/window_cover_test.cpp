#include "host/core/window_cover.h"

#include <gtest/gtest.h>

#include <cstdint>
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
  enum Kind { Heard, Told, Gone };
  Kind kind;
  host::StackReport report;
  bool draws = true;
};

using Stacking = host::StackReport::Kind;

Report heard(Stacking kind, host::WindowId id, PixelRect rect = {}, host::WindowId below = 0) {
  return {Report::Heard, {kind, id, rect, below}};
}
Report created(host::WindowId id, PixelRect rect) { return heard(Stacking::created, id, rect); }
Report removed(host::WindowId id) { return heard(Stacking::removed, id); }
// Reparented into the root, at (x, y).
Report adopted(host::WindowId id, int x = 0, int y = 0) {
  return heard(Stacking::adopted, id, {x, y, 0, 0});
}
Report configured(host::WindowId id, PixelRect rect, host::WindowId below) {
  return heard(Stacking::configured, id, rect, below);
}
Report moved(host::WindowId id, int x, int y) { return heard(Stacking::moved, id, {x, y, 0, 0}); }
Report mapped(host::WindowId id) { return heard(Stacking::mapped, id); }
Report unmapped(host::WindowId id) { return heard(Stacking::unmapped, id); }
Report raised(host::WindowId id) { return heard(Stacking::raised, id); }
Report lowered(host::WindowId id) { return heard(Stacking::lowered, id); }
// The server's answer: mapped, of this rectangle, drawing or input only.
Report told(host::WindowId id, PixelRect rect, bool draws = true) {
  return {Report::Told, {Stacking::mapped, id, rect}, draws};
}
// The server's answer: no such window.
Report gone(host::WindowId id) { return {Report::Gone, {Stacking::removed, id}}; }
// A report the server made after reading request `serial` of ours.
Report at(std::uint64_t serial, Report report) {
  report.report.serial = serial;
  return report;
}

void hear(host::WindowStack& stack, const Report& report) {
  switch (report.kind) {
    case Report::Heard:
      return stack.follow(report.report);
    case Report::Told:
      return stack.describe(report.report.id, report.report.rect, true, report.draws);
    case Report::Gone:
      return stack.gone(report.report.id);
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
      {"a window reparented into the root it is in is raised and moved, unmapped",
       taken,
       {own, created(2, kBeside), told(2, kBeside), lowered(2), adopted(2, 1500, 600)},
       {9, 1, 2},
       {},
       false},
      {"mapped again there, its size kept",
       taken,
       {own, created(2, kBeside), told(2, kBeside), lowered(2), adopted(2, 1500, 600), mapped(2)},
       {9, 1, 2},
       {},
       true},
      {"its own window gone when asked", taken, {gone(kOwn)}, {9, 1}, {}, std::nullopt},
      {"its own window gone once its rectangle was told",
       taken,
       {own, below, gone(kOwn)},
       {9, 1},
       {},
       std::nullopt},
      {"a window above gone when asked hides nothing",
       taken,
       {own, created(2, kOver), mapped(2), gone(2)},
       {9, 1, 2},
       {},
       false},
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

TEST(WindowStack, AWindowTheServerHadLostIsAnotherWhenAnOrderListsItAgain) {
  host::WindowStack stack;
  stack.reset({9, kOwn});
  hear(stack, told(kOwn, kKeypad));
  hear(stack, gone(kOwn));
  EXPECT_FALSE(stack.covered(kOwn).has_value());
  stack.reset({9, kOwn});
  EXPECT_EQ(stack.unknown_for(kOwn), std::vector<host::WindowId>{kOwn});
}

// The order taken again answers request 10 of ours: the reports made before
// it (at 9) are in the order already, those made after it (at 10) are not.
constexpr std::uint64_t kAnswered = 10;

struct RetakeCase {
  const char* name;
  std::vector<Report> before;  // heard while in step, after window 2 was told over it
  std::vector<host::WindowId> taken;
  std::vector<Report> reports;  // heard once the order was taken again
  std::vector<host::WindowId> order;
  bool in_step;
  std::vector<host::WindowId> unknown;
  std::optional<bool> covered;
};

TEST(WindowStack, TakingTheOrderAgainTakesTheStateOfTheReportsMadeBeforeTheAnswerButNotTheirOrder) {
  const std::vector<host::WindowId> taken{9, kOwn, 2};
  const RetakeCase cases[] = {
      {"nothing heard since", {}, taken, {}, {9, 1, 2}, true, {}, true},
      {"unmapped just before the answer",
       {},
       taken,
       {at(9, unmapped(2))},
       {9, 1, 2},
       true,
       {},
       false},
      {"mapped just before the answer",
       {unmapped(2)},
       taken,
       {at(9, mapped(2))},
       {9, 1, 2},
       true,
       {},
       true},
      {"moved beside it just before the answer, above a window gone since",
       {},
       taken,
       {at(9, configured(2, kBeside, 7))},
       {9, 1, 2},
       true,
       {},
       false},
      {"moved over it just before the answer",
       {configured(2, kBeside, kOwn)},
       taken,
       {at(9, configured(2, kOver, kOwn))},
       {9, 1, 2},
       true,
       {},
       true},
      {"moved beside it by its gravity just before the answer",
       {},
       taken,
       {at(9, moved(2, 100, 100))},
       {9, 1, 2},
       true,
       {},
       false},
      {"raised just before the answer, which has it below",
       {},
       {9, 2, kOwn},
       {at(9, raised(2))},
       {9, 2, 1},
       true,
       {},
       false},
      {"restacked to the bottom just before the answer, which has it on top",
       {},
       taken,
       {at(9, configured(2, kOver, 0))},
       {9, 1, 2},
       true,
       {},
       true},
      {"destroyed and made again under its name just before the answer",
       {},
       taken,
       {at(9, removed(2)), at(9, created(2, kOver)), at(9, mapped(2))},
       {9, 1, 2},
       true,
       {2},
       std::nullopt},
      {"gone before the answer, which does not hold it",
       {},
       {9, kOwn},
       {at(9, unmapped(2)), at(9, removed(2))},
       {9, 1},
       true,
       {},
       false},
      {"reparented away and back just before the answer: its size is asked once mapped",
       {},
       taken,
       {at(9, unmapped(2)), at(9, removed(2)), at(9, adopted(2, 1500, 600)), at(9, mapped(2))},
       {9, 1, 2},
       true,
       {2},
       std::nullopt},
      {"a report after the answer moves it",
       {},
       taken,
       {at(9, unmapped(2)), at(kAnswered, mapped(2)), at(kAnswered, configured(2, kOver, 0))},
       {2, 9, 1},
       true,
       {},
       false},
      {"a report after the answer that does not fit",
       {},
       taken,
       {at(kAnswered, configured(2, kOver, 7))},
       {9, 1, 2},
       false,
       {},
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host::WindowStack stack;
    stack.reset({9, kOwn, 2});
    for (const auto& report : {told(kOwn, kKeypad), told(9, kScreen), told(2, kOver)})
      hear(stack, report);
    for (const auto& report : c.before) hear(stack, report);
    hear(stack, removed(7));
    ASSERT_FALSE(stack.in_step());
    stack.reset(c.taken, kAnswered);
    for (const auto& report : c.reports) hear(stack, report);
    EXPECT_EQ(stack.in_step(), c.in_step);
    std::vector<host::WindowId> order;
    for (const auto& window : stack.windows()) order.push_back(window.id);
    EXPECT_EQ(order, c.order);
    EXPECT_EQ(stack.unknown_for(kOwn), c.unknown);
    EXPECT_EQ(stack.covered(kOwn), c.covered);
  }
}

}  // namespace
