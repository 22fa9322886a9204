/*
 * Runs shell::run_reminder against a simulated UTC clock and records when it notifies, then checks
 * what load_reminder_settings makes of various files. The sleep device advances elapsed time,
 * applies happenings that have come due and ends the run once run_for is passed. The local_time
 * device adds the accumulated jumps, and notify stamps the simulated time. The file test puts each
 * content in a fresh data home and compares the serialized result.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "host/application/paths.h"
#include "shell/reminder/reminder.h"
#include "shell/settings/reminder_settings.h"
#include "tests/shell/real_app.h"

namespace {

namespace fs = std::filesystem;

// Something that happens between two passes, `at` seconds after the thread
// started: the user changes a setting, or the clock jumps.
struct Happening {
  // Compared with elapsed after each sleep, so a happening takes effect at the first pass whose
  // elapsed time reaches it, not at that exact second.
  long at = 0;
  std::optional<bool> enabled;
  std::optional<std::string> time;
  long clock_jump = 0;  // seconds added to the local clock from then on
};

struct PassCase {
  std::string name;
  std::string start;  // local time of day on 2026-03-01 when the thread starts
  shell::ReminderSettings settings;
  long run_for;  // seconds
  std::vector<Happening> happenings;
  std::vector<std::string> expected;  // the local times at which it reminded
};

// Runs the reminder loop on a made-up local clock that moves only when the
// loop sleeps; returns when each notification was asked for.
std::vector<std::string> notifications_of(const PassCase& c) {
  std::tm start_day{};
  start_day.tm_year = 2026 - 1900;
  // Months in std::tm count from zero, so 2 is March; timegm reads the fields as UTC, the same
  // zone gmtime_r uses below, so the host's zone never enters.
  start_day.tm_mon = 2;
  start_day.tm_mday = 1;
  int hours = 0, minutes = 0, seconds = 0;
  std::sscanf(c.start.c_str(), "%d:%d:%d", &hours, &minutes, &seconds);
  // For "21:00:10" this is midnight of 2026-03-01 plus 75610 seconds.
  const std::time_t start = timegm(&start_day) + hours * 3600 + minutes * 60 + seconds;

  shell::ReminderState state;
  state.settings = c.settings;
  long elapsed = 0;
  long jump = 0;
  std::size_t next_happening = 0;
  std::vector<std::string> reminded;

  // The made-up zone is UTC, with the jumps added.
  auto now_local = [&] {
    // jump moves only the clock the loop reads, not elapsed, so run_for and happening times keep
    // counting sleeps even after the clock is set back or forward.
    const std::time_t now = start + elapsed + jump;
    std::tm local{};
    gmtime_r(&now, &local);
    return local;
  };

  shell::ReminderDevices devices;
  devices.sleep = [&](std::chrono::seconds period) {
    elapsed += static_cast<long>(period.count());
    // Several happenings can fall due in one sleep; each is applied once, in order, and
    // next_happening keeps its place.
    for (; next_happening < c.happenings.size() && c.happenings[next_happening].at <= elapsed;
         ++next_happening) {
      const Happening& h = c.happenings[next_happening];
      if (h.enabled) state.settings.enabled = *h.enabled;
      if (h.time) state.settings.time = *h.time;
      jump += h.clock_jump;
    }
    // Answers false once elapsed passes run_for; an elapsed equal to run_for still answers true.
    return elapsed <= c.run_for;
  };
  devices.local_time = now_local;
  devices.notify = [&](std::string_view title, std::string_view body) {
    EXPECT_EQ(title, "Tovali Mood Tracker");
    EXPECT_EQ(body, "How are you feeling today?");
    const std::tm local = now_local();
    char text[32];
    reminded.emplace_back(text, std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local));
  };
  shell::run_reminder(state, devices);
  return reminded;
}

constexpr long kHour = 3600;
constexpr long kDay = 24 * kHour;

TEST(ReminderThread, RemindsAtMostOncePerDayForOneTimeSetting) {
  // The expected times follow passes 30 s apart from the start: starting at 21:00:10 the first
  // pass is 21:00:40, inside the 21:00 minute, and the pass at elapsed 86400 lands on 21:00:10 the
  // next day; starting at 21:00:40 the first pass is already 21:01:10, so that day is missed.
  const std::vector<PassCase> cases{
      {"the first pass, 30 s after the start, falls in the minute and fires",
       "21:00:10",
       {true, "21:00"},
       kDay + kHour,
       {},
       {"2026-03-01 21:00:40", "2026-03-02 21:00:10"}},
      {"a start late in the minute misses that day",
       "21:00:40",
       {true, "21:00"},
       23 * kHour,
       {},
       {}},
      {"a time changed after firing fires again at the new time",
       "20:59:50",
       {true, "21:00"},
       kHour,
       {{120, std::nullopt, "21:05"}},
       {"2026-03-01 21:00:20", "2026-03-01 21:05:20"}},
      {"off and on again within the minute keeps the day",
       "20:59:55",
       {true, "21:00"},
       kHour,
       {{31, false, std::nullopt}, {59, true, std::nullopt}},
       {"2026-03-01 21:00:25"}},
      {"switched off before the time, nothing; on again, the next day fires",
       "20:00:00",
       {true, "21:00"},
       kDay + 2 * kHour,
       {{30, false, std::nullopt}, {2 * kHour, true, std::nullopt}},
       {"2026-03-02 21:00:00"}},
      {"the clock set back an hour across the time does not fire twice",
       "20:59:50",
       {true, "21:00"},
       2 * kHour,
       {{1800, std::nullopt, std::nullopt, -kHour}},
       {"2026-03-01 21:00:20"}},
      {"a time inside an hour the clock skips does not fire that day",
       "01:59:50",
       {true, "02:30"},
       20 * kHour,
       {{10, std::nullopt, std::nullopt, kHour}},
       {}},
      {"a time the clock's form never gives never fires",
       "08:00:00",
       {true, "8:30"},
       2 * kDay,
       {},
       {}},
      {"off never fires", "20:59:50", {false, "21:00"}, 2 * kDay, {}, {}},
  };
  // Whole lists are compared, so an extra or missing notification fails with the case's name.
  for (const auto& c : cases) EXPECT_EQ(notifications_of(c), c.expected) << c.name;
}

// What load_reminder_settings makes of a file, in the file's own JSON form.
TEST(ReminderSettingsFile, IsReadWholeOrNotAtAll) {
  struct Case {
    std::string content;
    std::string expected;
  };
  // Expected whenever the file is refused; the first case shows a record lacking its time is
  // dropped whole, its enabled value not kept.
  const std::string defaults = R"({"enabled":true,"time":"21:00"})";
  const std::vector<Case> cases{
      {R"({"enabled":false})", defaults},
      {R"({"time":"08:30","enabled":false,"other":[1,{"a":null}]})",
       R"({"enabled":false,"time":"08:30"})"},
      {R"([false,"08:30"])", R"({"enabled":false,"time":"08:30"})"},
      {"[false]", defaults},
      {R"([false,"08:30",1])", defaults},
      {"{\"enabled\":false,\"time\":\"08:30\"}\n", R"({"enabled":false,"time":"08:30"})"},
      {R"({"enabled":false,"time":"08:30"}{"enabled":false,"time":"08:30"})", defaults},
      {R"({"enabled":"true","time":"08:30"})", defaults},
      {"\xEF\xBB\xBF{\"enabled\":false,\"time\":\"08:30\"}", defaults},
      // A time the clock never shows falls back like any other fault.
      {R"({"enabled":false,"time":"8:30"})", defaults},
      {R"({"enabled":false,"time":"soon"})", defaults},
      {R"({"enabled":false,"time":"25:99"})", defaults},
      {R"({"enabled":false,"time":"08:30","time":"09:00"})", defaults},
      {R"({"enabled":false,"time":null})", defaults},
      {R"({"enabled":false,"time":"08:30",})", defaults},
      {" \t\r\n{\"enabled\":false,\"time\":\"08:30\"} \t\r\n",
       R"({"enabled":false,"time":"08:30"})"},
      {"", defaults},
  };
  for (const auto& c : cases) {
    // A fresh data home per case, so no case reads the file an earlier one wrote.
    shell_test::ScratchDataHome data_home;
    host::HostPaths paths("com.fernwick.app");
    const fs::path file = data_home.settings_dir() / "reminder-settings.json";
    fs::create_directories(file.parent_path());
    // Binary mode writes each case's bytes exactly as given.
    std::ofstream(file, std::ios::binary) << c.content;
    EXPECT_EQ(shell::serialize_reminder_settings(shell::load_reminder_settings(paths)), c.expected)
        << c.content;
    // Loading only reads: a refused file is left as the user wrote it, not replaced by the
    // defaults.
    EXPECT_EQ(shell_test::read_text(file), c.content) << "the file was written back";
  }
}

}  // namespace
