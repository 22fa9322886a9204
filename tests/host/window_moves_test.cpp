#include "host/application/window_moves.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using host::PhysicalPosition;
using host::WindowMoves;

constexpr std::int64_t kSettle = WindowMoves::kSettleTime_us;

// One step of a window's life as the display reports it, and what the
// moves answer to it.
struct Step {
  enum class Kind { RequestHidden, RequestShown, Mapped, Configured } kind;
  PhysicalPosition at;
  std::int64_t time_us = 0;
  // RequestHidden/RequestShown: the place asked for. Mapped: the place to
  // ask for once more. Configured: the move reported.
  std::optional<PhysicalPosition> answer;
};

using Kind = Step::Kind;

void play(const std::string& name, const std::vector<Step>& steps) {
  WindowMoves moves;
  int number = 0;
  for (const auto& step : steps) {
    ++number;
    std::optional<PhysicalPosition> got;
    switch (step.kind) {
      case Kind::RequestHidden:
        got = moves.request(step.at, false, step.time_us);
        break;
      case Kind::RequestShown:
        got = moves.request(step.at, true, step.time_us);
        break;
      case Kind::Mapped:
        got = moves.mapped(step.at, step.time_us);
        break;
      case Kind::Configured:
        got = moves.configured(step.at, step.time_us);
        break;
    }
    EXPECT_EQ(got, step.answer) << name << ", step " << number;
  }
}

constexpr PhysicalPosition kFallback{1530, 670};
constexpr PhysicalPosition kI3Landing{1532, 688};  // i3 maps a floating window 2 right, 18 down

TEST(WindowMoves, AManagerThatMapsInPlaceNeedsNoSecondRequest) {
  // openbox, mutter and most others.
  play("openbox", {
                      {Kind::RequestHidden, kFallback, 0, kFallback},
                      {Kind::Configured, kFallback, 10, std::nullopt},
                      {Kind::Mapped, kFallback, 20, std::nullopt},
                      {Kind::Configured, kFallback, 30, std::nullopt},
                      // The user drags it: every new place is a move, the first one too.
                      {Kind::Configured, {1500, 650}, 40, PhysicalPosition{1500, 650}},
                      {Kind::Configured, {1500, 650}, 50, std::nullopt},
                      {Kind::Configured, {1400, 600}, 60, PhysicalPosition{1400, 600}},
                  });
}

TEST(WindowMoves, AWindowMappedOffItsPlaceIsAskedOnceMoreAndNoPlaceOnTheWayIsAMove) {
  play("i3 at start", {
                          {Kind::RequestHidden, kFallback, 0, kFallback},
                          // Before the map the window stands where it asked to.
                          {Kind::Configured, kFallback, 10, std::nullopt},
                          {Kind::Mapped, kI3Landing, 20, kFallback},
                          {Kind::Configured, kI3Landing, 30, std::nullopt},
                          {Kind::Configured, kFallback, 40, std::nullopt},
                          // In place now: the next new place is the user's.
                          {Kind::Configured, kFallback, 50, std::nullopt},
                          {Kind::Configured, {920, 300}, 60, PhysicalPosition{920, 300}},
                      });
}

TEST(WindowMoves, TheOffsetOfTheLastMapIsTakenOffTheNextRequestBeforeAMap) {
  play("i3, shown again", {
                              {Kind::RequestHidden, kFallback, 0, kFallback},
                              {Kind::Mapped, kI3Landing, 10, kFallback},
                              {Kind::Configured, kFallback, 20, std::nullopt},
                              // Hidden, then shown at the same place: asked 2 left and 18 up.
                              {Kind::RequestHidden, kFallback, 30, PhysicalPosition{1528, 652}},
                              {Kind::Mapped, kFallback, 40, std::nullopt},
                              {Kind::Configured, kFallback, 50, std::nullopt},
                              {Kind::RequestHidden, kFallback, 60, PhysicalPosition{1528, 652}},
                              {Kind::Mapped, kFallback, 70, std::nullopt},
                              // A move of the mapped window is asked as it is.
                              {Kind::RequestShown, {900, 300}, 80, PhysicalPosition{900, 300}},
                              {Kind::Configured, {900, 300}, 90, std::nullopt},
                          });
}

TEST(WindowMoves, APlaceOfTheManagersOwnChoosingIsCorrectedOnceButNotLearned) {
  play("a manager that centres what it maps",
       {
           {Kind::RequestHidden, kFallback, 0, kFallback},
           {Kind::Mapped, {785, 385}, 10, kFallback},
           // It will not have it there either: no third request, and the
           // place it keeps is nobody's move.
           {Kind::Configured, {785, 385}, 20, std::nullopt},
           {Kind::Configured, {785, 385}, 20 + kSettle, std::nullopt},
           {Kind::Configured, {785, 385}, 30 + kSettle, std::nullopt},
           {Kind::Configured, {700, 385}, 40 + kSettle, PhysicalPosition{700, 385}},
           // Nothing learned from it: the next request is asked as it is.
           {Kind::RequestHidden, kFallback, 50 + kSettle, kFallback},
       });
}

TEST(WindowMoves, AMoveThatNeverArrivesEndsWithItsSettleTimeWithoutAReport) {
  play("a move the manager clamps",
       {
           {Kind::RequestShown, {-500, 100}, 0, PhysicalPosition{-500, 100}},
           {Kind::Configured, {0, 100}, 10, std::nullopt},
           {Kind::Configured, {0, 100}, kSettle, std::nullopt},
           {Kind::Configured, {0, 100}, kSettle + 10, std::nullopt},
           {Kind::Configured, {10, 100}, kSettle + 20, PhysicalPosition{10, 100}},
       });
  play("a request before the map waits for the map however long it takes",
       {
           {Kind::RequestHidden, kFallback, 0, kFallback},
           {Kind::Configured, {0, 0}, 5 * kSettle, std::nullopt},
           {Kind::Mapped, kFallback, 6 * kSettle, std::nullopt},
           {Kind::Configured, {1000, 670}, 6 * kSettle + 10, PhysicalPosition{1000, 670}},
       });
}

TEST(WindowMoves, AMapWithNoRequestBeforeItAsksForNothing) {
  play("a minimised window brought back",
       {
           {Kind::Configured, {300, 200}, 0, PhysicalPosition{300, 200}},
           {Kind::Mapped, {300, 200}, 10, std::nullopt},
           {Kind::Mapped, {310, 220}, 20, std::nullopt},
       });
}

TEST(WindowMoves, UnderWayNamesThePlaceOfTheRequestUntilItEnds) {
  WindowMoves moves;
  EXPECT_EQ(moves.under_way(), std::nullopt);
  moves.request(kFallback, false, 0);
  EXPECT_EQ(moves.under_way(), kFallback);
  static_cast<void>(moves.mapped(kI3Landing, 10));
  EXPECT_EQ(moves.under_way(), kFallback) << "hidden now, it must come back where it was meant to";
  static_cast<void>(moves.configured(kFallback, 20));
  EXPECT_EQ(moves.under_way(), std::nullopt);
}

}  // namespace
