/*
 * Checks shell::is_acceptable_reminder_time against a table of texts; the only accepted ones are
 * two-digit hours 00 to 23 and minutes 00 to 59 joined by one colon.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/settings/reminder_settings.h"

namespace {

struct TimeCase {
  std::string text;
  bool accepted;
};

TEST(ReminderTime, OnlyATimeTheClockShows) {
  const std::vector<TimeCase> cases{
      {"07:45", true},        {"00:00", true},
      {"23:59", true},        {"24:00", false},
      {"99:99", false},       {"12:60", false},
      {"1:234", false},       {":1234", false},
      {"1234:", false},       {"", false},
      {"7:45", false},        {"07:45:00", false},
      {"07-45", false},       {"0745 ", false},
      {"07::5", false},       {"12345", false},
      {"0\xC3\xA9:5", false},  // five bytes, one of them outside ASCII
      {"07:4\xD9", false},    {std::string("07:4\0", 5), false},
      {"07 45", false},
  };
  // A failure prints the text in quotes, so empty or space-padded cases stay visible.
  for (const auto& c : cases)
    EXPECT_EQ(shell::is_acceptable_reminder_time(c.text), c.accepted) << '"' << c.text << '"';
}

}  // namespace
