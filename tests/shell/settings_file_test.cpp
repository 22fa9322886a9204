/*
 * Checks how the settings code reads record text and writes settings files in a plain folder.
 * Parameterized tables feed parse_window_state and parse_reminder_settings strict and faulty JSON,
 * and a one-field Text record shows parse_settings_record decoding escapes. The write tests give
 * write_settings_file a rename callback as its third argument. The callback receives the pinned
 * folder and the temporary and final names, so a test can read both files just before the
 * replacement, or make the rename fail and check that the old file and the folder are left as they
 * were.
 */
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "shell/settings/reminder_settings.h"
#include "shell/settings/settings_file.h"
#include "shell/settings/window_state.h"
#include "tests/shell/file_text.h"
#include "tests/shell/scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using shell::WindowState;

// An empty expected means parse_window_state must refuse the text; otherwise it must yield exactly
// that state.
struct WindowStateCase {
  std::string text;
  std::optional<WindowState> expected;  // nothing: the read fails
};

// Found by gtest through argument-dependent lookup, so a failing parameter is named by its text
// rather than printed as raw object bytes.
void PrintTo(const WindowStateCase& c, std::ostream* out) {
  *out << ::testing::PrintToString(c.text);
}

class WindowStateText : public ::testing::TestWithParam<WindowStateCase> {};

TEST_P(WindowStateText, ReadsOnlyStrictRecords) {
  const auto& c = GetParam();
  auto parsed = shell::parse_window_state(c.text);
  if (c.expected) {
    ASSERT_TRUE(parsed.ok()) << parsed.error().message;
    EXPECT_EQ(parsed.value(), *c.expected);
  } else {
    // The streamed message is built only when the expectation fails, which is when parsed holds a
    // value, so parsed-> is reached only in that case.
    EXPECT_FALSE(parsed.ok()) << "accepted: x=" << parsed->x << " y=" << parsed->y;
  }
}

// Accepted: members in any order, unknown members of any shape skipped even when a field name
// appears inside them, keys given by escapes, a two-element array in field order, the whole int32
// range, minus zero and JSON's four whitespace characters. Refused: fractions, exponents, leading
// zeros or signs, out-of-range numbers, missing or repeated fields, trailing commas, wrong types,
// unquoted or single-quoted keys, wrong array lengths, trailing text, other leading or trailing
// bytes, invalid strings or literals anywhere, NUL bytes, and empty or bare scalar texts.
INSTANTIATE_TEST_SUITE_P(
    Table, WindowStateText,
    ::testing::Values(
        WindowStateCase{R"({"x":100,"y":200})", WindowState{100, 200}},
        WindowStateCase{R"({"y":200,"x":100})", WindowState{100, 200}},
        WindowStateCase{"[100,200]", WindowState{100, 200}},
        WindowStateCase{"[1,2]", WindowState{1, 2}},
        WindowStateCase{R"({"y":5,"extra":[1,2],"x":7})", WindowState{7, 5}},
        WindowStateCase{R"({"a":{"b":[{"c":null},true,-1.5e3]},"x":1,"y":2})", WindowState{1, 2}},
        WindowStateCase{R"({"note":"tab\t \"quoted\" \\ \/ \u00e9 \ud83d\ude00","x":1,"y":2})",
                        WindowState{1, 2}},
        WindowStateCase{R"({"x":1,"y":2,"x2":{"x":9}})", WindowState{1, 2}},
        WindowStateCase{R"({"\u0078":3,"y":4})", WindowState{3, 4}},
        WindowStateCase{R"({"x":-2147483648,"y":2147483647})", WindowState{INT32_MIN, INT32_MAX}},
        WindowStateCase{R"({"x":-0,"y":0})", WindowState{0, 0}},
        WindowStateCase{" \t\r\n{ \"x\" : 1 ,\n\"y\"\t:\r2 }\n\n", WindowState{1, 2}},
        // failed reads
        WindowStateCase{R"({"x":1.5,"y":2})", std::nullopt},
        WindowStateCase{R"({"x":1.0,"y":2})", std::nullopt},
        WindowStateCase{R"({"x":1e2,"y":2})", std::nullopt},
        WindowStateCase{R"({"x":1E2,"y":2})", std::nullopt},
        WindowStateCase{R"({"x":2147483648,"y":0})", std::nullopt},
        WindowStateCase{R"({"x":-2147483649,"y":0})", std::nullopt},
        WindowStateCase{R"({"x":99999999999999999999,"y":0})", std::nullopt},
        WindowStateCase{R"({"x":01,"y":2})", std::nullopt},
        WindowStateCase{R"({"x":-,"y":2})", std::nullopt},
        WindowStateCase{R"({"x":+1,"y":2})", std::nullopt},
        WindowStateCase{R"({"x":1})", std::nullopt}, WindowStateCase{R"({"y":1})", std::nullopt},
        WindowStateCase{"{}", std::nullopt},
        WindowStateCase{R"({"x":1,"x":2,"y":3})", std::nullopt},
        WindowStateCase{R"({"x":1,"y":2,"y":2})", std::nullopt},
        WindowStateCase{R"({"x":1,"y":2,})", std::nullopt},
        WindowStateCase{R"({"x":1,,"y":2})", std::nullopt},
        WindowStateCase{R"({"x":"1","y":2})", std::nullopt},
        WindowStateCase{R"({"x":null,"y":2})", std::nullopt},
        WindowStateCase{R"({"x":true,"y":2})", std::nullopt},
        WindowStateCase{R"({x:1,"y":2})", std::nullopt},
        WindowStateCase{R"({'x':1,"y":2})", std::nullopt}, WindowStateCase{"[1,2,3]", std::nullopt},
        WindowStateCase{"[1]", std::nullopt}, WindowStateCase{"[]", std::nullopt},
        WindowStateCase{"[1,2,]", std::nullopt}, WindowStateCase{"[1.5,2]", std::nullopt},
        WindowStateCase{R"({"x":1,"y":2}x)", std::nullopt},
        WindowStateCase{R"({"x":1,"y":2}{"x":1,"y":2})", std::nullopt},
        WindowStateCase{R"({"x":1,"y":2})"
                        "\n,",
                        std::nullopt},
        WindowStateCase{"\xEF\xBB\xBF"
                        R"({"x":1,"y":2})",
                        std::nullopt},
        WindowStateCase{"\f"
                        R"({"x":1,"y":2})",
                        std::nullopt},
        WindowStateCase{R"({"x":1,"y":2})"
                        "\v",
                        std::nullopt},
        WindowStateCase{"\xC2\xA0"
                        R"({"x":1,"y":2})",
                        std::nullopt},
        WindowStateCase{R"({"x":1,"y":2)", std::nullopt},
        WindowStateCase{R"({"bad":[1,2,"x":3],"x":1,"y":2})", std::nullopt},
        WindowStateCase{R"({"bad":tru,"x":1,"y":2})", std::nullopt},
        WindowStateCase{R"({"bad":"\x","x":1,"y":2})", std::nullopt},
        WindowStateCase{R"({"bad":"\ud83d","x":1,"y":2})", std::nullopt},
        WindowStateCase{R"({"bad":"\ude00","x":1,"y":2})", std::nullopt},
        WindowStateCase{"{\"bad\":\"line\nbreak\",\"x\":1,\"y\":2}", std::nullopt},
        WindowStateCase{"{\"bad\":\"\xFF\",\"x\":1,\"y\":2}", std::nullopt},
        WindowStateCase{"{\"bad\":\"\xC0\xAF\",\"x\":1,\"y\":2}", std::nullopt},
        WindowStateCase{"{\"bad\":\"\xED\xA0\x80\",\"x\":1,\"y\":2}", std::nullopt},
        // A NUL byte is not the end of the text, wherever it stands.
        WindowStateCase{std::string("{\"x\":100,\"y\":200}\0", 18), std::nullopt},
        WindowStateCase{std::string("{\"x\":100,\"y\":200}\0garbage", 25), std::nullopt},
        WindowStateCase{std::string("{\"x\":100,\"y\":200}\n\0", 19), std::nullopt},
        WindowStateCase{std::string("\0{\"x\":100,\"y\":200}", 18), std::nullopt},
        WindowStateCase{"", std::nullopt}, WindowStateCase{"   ", std::nullopt},
        WindowStateCase{"null", std::nullopt}, WindowStateCase{"12", std::nullopt},
        WindowStateCase{R"("x")", std::nullopt}));

// The skipped member z nests 100000 arrays; the parse must refuse it without crashing, yet 50
// levels still parse, so any nesting limit lies between the two.
TEST(SettingsRecordText, DeepNestingInASkippedMemberFailsInsteadOfCrashing) {
  const std::string deep =
      R"({"x":1,"y":2,"z":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
  EXPECT_FALSE(shell::parse_window_state(deep).ok());
  const std::string nested =
      R"({"x":1,"y":2,"z":)" + std::string(50, '[') + std::string(50, ']') + "}";
  EXPECT_TRUE(shell::parse_window_state(nested).ok());
}

// As for windows, an empty expected means the parse must be refused.
struct ReminderCase {
  std::string text;
  std::optional<shell::ReminderSettings> expected;
};

void PrintTo(const ReminderCase& c, std::ostream* out) { *out << ::testing::PrintToString(c.text); }

class ReminderText : public ::testing::TestWithParam<ReminderCase> {};

TEST_P(ReminderText, ReadsBooleansAndStrings) {
  const auto& c = GetParam();
  auto parsed = shell::parse_reminder_settings(c.text);
  if (c.expected) {
    ASSERT_TRUE(parsed.ok()) << parsed.error().message;
    EXPECT_EQ(parsed.value(), *c.expected);
  } else {
    // Reached only when the parse wrongly succeeded, so parsed->time is then valid.
    EXPECT_FALSE(parsed.ok()) << "accepted time " << parsed->time;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReminderText,
    ::testing::Values(
        ReminderCase{R"({"time":"08:30","enabled":false,"other":[1,{"a":"b"}]})",
                     shell::ReminderSettings{false, "08:30"}},
        ReminderCase{R"([false,"08:30"])", shell::ReminderSettings{false, "08:30"}},
        ReminderCase{R"({"enabled":true,"time":"\u0030\u0038:3\u0030"})",
                     shell::ReminderSettings{true, "08:30"}},
        ReminderCase{R"({"enabled":true,"time":"00:00"})", shell::ReminderSettings{true, "00:00"}},
        ReminderCase{R"({"enabled":false,"time":"23:59"})",
                     shell::ReminderSettings{false, "23:59"}},
        // Only a time the clock shows as "HH:MM" can fire.
        ReminderCase{R"({"enabled":true,"time":"a\"b\\c\/d\n"})", std::nullopt},
        ReminderCase{R"({"enabled":true,"time":"\ud83d\ude00"})", std::nullopt},
        ReminderCase{"{\"enabled\":true,\"time\":\"caf\xC3\xA9\"}", std::nullopt},
        ReminderCase{R"({"enabled":true,"time":"word"})", std::nullopt},
        ReminderCase{R"({"enabled":true,"time":"25:99"})", std::nullopt},
        ReminderCase{R"({"enabled":true,"time":"24:00"})", std::nullopt},
        ReminderCase{R"({"enabled":true,"time":"23:60"})", std::nullopt},
        ReminderCase{R"({"enabled":true,"time":"8:30"})", std::nullopt},
        ReminderCase{R"({"enabled":true,"time":"08:3"})", std::nullopt},
        ReminderCase{R"({"enabled":true,"time":"0830"})", std::nullopt},
        ReminderCase{R"({"enabled":true,"time":"08:30 "})", std::nullopt},
        ReminderCase{R"({"enabled":true,"time":" 08:30"})", std::nullopt},
        ReminderCase{R"({"enabled":true,"time":"08-30"})", std::nullopt},
        ReminderCase{R"({"enabled":true,"time":"08:30:00"})", std::nullopt},
        ReminderCase{R"({"enabled":true,"time":"\u0660\u0668:30"})", std::nullopt},
        ReminderCase{R"({"enabled":true,"time":""})", std::nullopt},
        ReminderCase{R"([true,"8:30"])", std::nullopt},
        // NUL bytes and lone surrogates, escaped or raw.
        ReminderCase{R"({"enabled":true,"time":"08:30\u0000"})", std::nullopt},
        ReminderCase{std::string("{\"enabled\":true,\"time\":\"08:30\"}\0", 32), std::nullopt},
        ReminderCase{R"({"enabled":true,"time":"08:3\ud800"})", std::nullopt},
        ReminderCase{"{\"enabled\":true,\"time\":\"08:3\xED\xA0\x80\"}", std::nullopt},
        ReminderCase{R"({"enabled":false})", std::nullopt},
        ReminderCase{R"({"enabled":"true","time":"08:30"})", std::nullopt},
        ReminderCase{R"({"enabled":1,"time":"08:30"})", std::nullopt},
        ReminderCase{R"({"enabled":true,"time":null})", std::nullopt},
        ReminderCase{R"({"enabled":true,"time":830})", std::nullopt},
        ReminderCase{R"({"enabled":True,"time":"08:30"})", std::nullopt},
        ReminderCase{R"([false])", std::nullopt},
        ReminderCase{R"([false,"08:30",1])", std::nullopt},
        ReminderCase{R"(["08:30",false])", std::nullopt}));

// A text member takes any JSON string, its escapes decoded.
TEST(SettingsRecordText, TextMembersDecodeEveryEscape) {
  // A one-field record whose only field is Text, so string decoding is tested apart from the time
  // check parse_reminder_settings adds; the array case shows the field is also read by position.
  constexpr std::array<shell::SettingsField, 1> kNote{{{"note", shell::FieldKind::Text}}};
  struct Case {
    std::string text;
    std::string note;
  };
  const Case cases[] = {
      {R"({"note":"a\"b\\c\/d\n"})", "a\"b\\c/d\n"},
      {R"({"note":"\ud83d\ude00"})", "\xF0\x9F\x98\x80"},
      {"{\"note\":\"caf\xC3\xA9\"}", "caf\xC3\xA9"},
      {R"({"note":"word"})", "word"},
      {R"(["\u0030\u0038:3\u0030"])", "08:30"},
  };
  for (const auto& c : cases) {
    auto parsed = shell::parse_settings_record(c.text, kNote);
    ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error().message;
    // Values come back in the record's field order, so index 0 is note; std::get throws if the
    // field holds another alternative.
    EXPECT_EQ(std::get<std::string>(parsed.value()[0]), c.note) << c.text;
  }
}

// Names come in directory order, unsorted; callers compare them only with one-name lists, where
// order cannot matter.
std::vector<std::string> folder_entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  return names;
}

class SettingsFileWrite : public ::testing::Test {
 protected:
  shell_test::ScratchFolder scratch_;
  // Not created here: the write tests rely on write_settings_file making it, and the missing-file
  // test reads from it while it is absent.
  const fs::path folder_ = scratch_.path() / "settings";
};

TEST_F(SettingsFileWrite, WritesCompactJsonInRecordOrderAndCreatesTheFolders) {
  const fs::path file = folder_ / "deeper" / "still" / "window-state.json";
  // Its result is not examined; the file text and the folder's single entry show the record was
  // written compactly, x before y, with the intermediate folders made and no temporary left.
  shell::save_window_position(file, 10, -5);

  EXPECT_EQ(shell_test::read_text(file), R"({"x":10,"y":-5})");
  EXPECT_EQ(folder_entries(file.parent_path()), std::vector<std::string>{"window-state.json"});
}

TEST_F(SettingsFileWrite, WrittenRecordsReadBackUnchanged) {
  const fs::path file = folder_ / "window-state.json";
  // The int32 extremes must be written in a form the strict reader takes back, with no exponent or
  // fraction; index 0 is x and 1 is y, in kWindowStateRecord's order.
  for (const WindowState state : {WindowState{INT32_MIN, INT32_MAX}, WindowState{0, -1}}) {
    ASSERT_TRUE(shell::write_settings_file(file, shell::serialize_window_state(state)).ok());
    auto read = shell::read_settings_record(file, shell::kWindowStateRecord);
    ASSERT_TRUE(read.ok()) << read.error().message;
    EXPECT_EQ(std::get<std::int32_t>(read.value()[0]), state.x);
    EXPECT_EQ(std::get<std::int32_t>(read.value()[1]), state.y);
  }

  // A time holding a quote, backslash, newline, tab, two other control characters and non-ASCII
  // bytes exercises every escaping path of the serializer.
  const shell::ReminderSettings awkward{false, "\"\\\n\t\x01\x1f caf\xC3\xA9"};
  const std::string text = shell::serialize_reminder_settings(awkward);
  EXPECT_EQ(text, "{\"enabled\":false,\"time\":\"\\\"\\\\\\n\\t\\u0001\\u001f caf\xC3\xA9\"}");
  // The record reads back whole; as a reminder it is refused, since no clock
  // shows that time.
  auto parsed = shell::parse_settings_record(text, shell::kReminderSettingsRecord);
  ASSERT_TRUE(parsed.ok()) << parsed.error().message;
  EXPECT_EQ(parsed.value(), (shell::FieldValues{awkward.enabled, awkward.time}));
  // The same text fails parse_reminder_settings, which adds the clock-time check on top of the
  // record read.
  EXPECT_FALSE(shell::parse_reminder_settings(text).ok());
}

TEST_F(SettingsFileWrite, ReplacesAWholeFileWithTheNewOneOnlyAtTheRename) {
  const fs::path file = folder_ / "window-state.json";
  ASSERT_TRUE(shell::write_settings_file(file, R"({"x":1,"y":1})").ok());

  // Filled inside the callback, just before it renames, to show what each name held at that
  // moment.
  std::string old_at_rename, new_at_rename;
  auto written =
      shell::write_settings_file(file, R"({"x":2,"y":2})",
                                 [&](const host::PinnedFolder& folder, const std::string& from,
                                     const std::string& to) -> host::Result<void> {
                                   // Both names are in the file's own folder.
                                   EXPECT_EQ(folder.path(), fs::canonical(folder_));
                                   EXPECT_EQ(to, "window-state.json");
                                   new_at_rename = shell_test::read_text(folder.path() / from);
                                   old_at_rename = shell_test::read_text(folder.path() / to);
                                   // The callback performs the rename itself; the checks after the
                                   // write see its effect.
                                   fs::rename(folder.path() / from, folder.path() / to);
                                   return {};
                                 });
  ASSERT_TRUE(written.ok()) << written.error().message;
  EXPECT_EQ(new_at_rename, R"({"x":2,"y":2})");
  // Seeing the old content under the final name at rename time shows the new bytes went only to
  // the temporary, never into the live file.
  EXPECT_EQ(old_at_rename, R"({"x":1,"y":1})");
  EXPECT_EQ(shell_test::read_text(file), R"({"x":2,"y":2})");
  EXPECT_EQ(folder_entries(folder_), std::vector<std::string>{"window-state.json"});
}

TEST_F(SettingsFileWrite, AWriteInterruptedBeforeTheRenameLeavesTheOldFileWhole) {
  const fs::path file = folder_ / "window-state.json";
  ASSERT_TRUE(shell::write_settings_file(file, R"({"x":1,"y":1})").ok());

  auto written = shell::write_settings_file(
      file, R"({"x":2,"y":2})",
      [](const host::PinnedFolder&, const std::string&, const std::string&) {
        return host::Result<void>(host::make_error("rename refused"));
      });

  EXPECT_FALSE(written.ok());
  // The old content survives, and the single entry shows the temporary was removed after the
  // refusal.
  EXPECT_EQ(shell_test::read_text(file), R"({"x":1,"y":1})");
  EXPECT_EQ(folder_entries(folder_), std::vector<std::string>{"window-state.json"});
}

TEST_F(SettingsFileWrite, AFolderThatCannotBeMadeFailsTheWriteWithoutThrowing) {
  fs::create_directories(folder_);
  std::ofstream(folder_ / "plain-file") << "not a folder";
  // The parent path runs through a regular file, so the folder cannot be made; the error result
  // names that file, and nothing is thrown out of the filesystem calls.
  auto written = shell::write_settings_file(folder_ / "plain-file" / "window-state.json", "{}");
  ASSERT_FALSE(written.ok());
  EXPECT_NE(written.error().message.find("plain-file"), std::string::npos)
      << written.error().message;
}

TEST_F(SettingsFileWrite, MissingFileIsAFailedRead) {
  // An absent file yields an error result, not a default record.
  EXPECT_FALSE(
      shell::read_settings_record(folder_ / "absent.json", shell::kWindowStateRecord).ok());
}

}  // namespace
