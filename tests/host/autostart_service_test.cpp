#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/bare_app.h"
#include "host/gobject_ptr.h"
#include "host/services/autostart_service.h"
#include "tests/host/scoped_variable.h"
#include "tests/shell/scratch_folder.h"
#include "tests/support/file_bytes.h"

namespace {

using test_support::read_text;

namespace fs = std::filesystem;

// A program at `path` that writes how many arguments it got and the path it
// was started as, one per line, into $ARGV_RECORD.
void write_recording_program(const fs::path& path, std::string_view marker = "") {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "#!/bin/sh\nprintf '%s%s\\n%s\\n' '" << marker
                      << "' \"$#\" \"$0\" > \"$ARGV_RECORD\"\n";
  fs::permissions(path, fs::perms::owner_all);
}

std::string with_percent_doubled(std::string text) {
  for (std::size_t at = text.find('%'); at != std::string::npos; at = text.find('%', at + 2))
    text.insert(at, 1, '%');
  return text;
}

TEST(AutostartEntry, ExecLineLaunchesThePathItNamesThroughGlibsDesktopEntryReader) {
  // Each folder name holds characters that the Exec rules or the key file's
  // string escapes treat specially.
  const std::vector<std::string> folders{
      "plain",
      "with blanks",
      "quote \"double\" and 'single'",
      "dollar $HOME and `tick`",
      "percent %U and %%",
      "back\\slash \\n",
      "all of \" $ % \\ ' ; & ( ) * ? # ~ < > |",
  };
  shell_test::ScratchFolder scratch;
  const fs::path record = scratch.path() / "argv.txt";
  const ScopedVariable record_variable("ARGV_RECORD", record.c_str());
  for (const auto& folder : folders) {
    const fs::path program = scratch.path() / folder / "tovali mood%tracker";
    write_recording_program(program);
    // GLib's reader checks that the program exists before it expands "%%"
    // to "%", so it looks for the doubled name; a decoy there passes that
    // check, and the launch shows which of the two GLib really starts.
    const fs::path decoy = with_percent_doubled(program.string());
    write_recording_program(decoy, "decoy ");
    fs::remove(record);

    const fs::path entry_file = scratch.path() / "entry.desktop";
    std::ofstream(entry_file) << host::autostart_entry_text(
        {"Tovali Mood Tracker", {program.string()}, "x"});
    auto info = host::GObjectPtr<GDesktopAppInfo>::adopt(
        g_desktop_app_info_new_from_filename(entry_file.c_str()));
    ASSERT_TRUE(info) << "GLib refused the entry for " << folder << ":\n" << read_text(entry_file);
    // TryExec is a plain path: none of Exec's quotes or doubled "%".
    const host::GCharPtr try_exec(g_desktop_app_info_get_string(info.get(), "TryExec"));
    EXPECT_STREQ(try_exec.get(), program.c_str()) << folder;
    GError* raw_error = nullptr;
    ASSERT_TRUE(g_app_info_launch(G_APP_INFO(info.get()), nullptr, nullptr, &raw_error))
        << folder << ": " << (raw_error ? raw_error->message : "");

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (read_text(record).find('\n', 2) == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(read_text(record), "0\n" + program.string() + "\n") << folder;

    // Once the program is gone, the entry is skipped, though the decoy
    // would still pass the look at Exec's first word.
    fs::remove(program);
    EXPECT_FALSE(host::GObjectPtr<GDesktopAppInfo>::adopt(
        g_desktop_app_info_new_from_filename(entry_file.c_str())))
        << folder;
  }
}

TEST(AutostartEntry, HoldsTheKeysALoginSessionReads) {
  EXPECT_EQ(host::autostart_entry_text({"Tovali Mood Tracker", {"/opt/tovali/run"}, "com.app"}),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Tovali Mood Tracker\n"
            "TryExec=/opt/tovali/run\n"
            "Exec=/opt/tovali/run\n"
            "Icon=com.app\n"
            "Terminal=false\n");
}

class AutostartServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(service_.init(app_).ok()); }

  shell_test::ScratchFolder home_;
  bare_app::BareApp app_;
  host::AutostartService service_;
};

TEST_F(AutostartServiceTest, TheEntryGoesWhereTheEnvironmentSays) {
  struct Case {
    const char* config_home;  // nullptr: unset
    fs::path expected;        // relative to the home folder
  };
  const std::vector<Case> cases{
      {nullptr, ".config/autostart/com.fernwick.app.desktop"},
      {"relative/config", ".config/autostart/com.fernwick.app.desktop"},
      {"", ".config/autostart/com.fernwick.app.desktop"},
      {"ABSOLUTE", "elsewhere/autostart/com.fernwick.app.desktop"},
  };
  const ScopedVariable home("HOME", home_.path().c_str());
  for (const auto& c : cases) {
    const std::string absolute = (home_.path() / "elsewhere").string();
    const char* value = c.config_home && std::string(c.config_home) == "ABSOLUTE" ? absolute.c_str()
                                                                                  : c.config_home;
    const ScopedVariable config_home("XDG_CONFIG_HOME", value);
    auto path = service_.entry_path();
    ASSERT_TRUE(path.ok());
    EXPECT_EQ(path.value(), home_.path() / c.expected) << (value ? value : "unset");
  }
}

TEST_F(AutostartServiceTest, EnableWritesAnEntryForThisExecutableAndDisableRemovesIt) {
  const ScopedVariable config_home("XDG_CONFIG_HOME", home_.path().c_str());
  const fs::path entry = home_.path() / "autostart" / "com.fernwick.app.desktop";

  EXPECT_TRUE(service_.disable().ok()) << "no entry is no failure";
  ASSERT_TRUE(service_.enable().ok());
  ASSERT_TRUE(service_.enable().ok()) << "a second enable replaces the entry";
  auto info =
      host::GObjectPtr<GDesktopAppInfo>::adopt(g_desktop_app_info_new_from_filename(entry.c_str()));
  ASSERT_TRUE(info) << read_text(entry);
  EXPECT_STREQ(g_app_info_get_name(G_APP_INFO(info.get())), "Tovali Mood Tracker");
  EXPECT_EQ(fs::path(g_app_info_get_executable(G_APP_INFO(info.get()))),
            fs::read_symlink("/proc/self/exe"));
  EXPECT_FALSE(g_desktop_app_info_get_boolean(info.get(), "Terminal"));
  const host::GCharPtr try_exec(g_desktop_app_info_get_string(info.get(), "TryExec"));
  EXPECT_EQ(fs::path(try_exec.get()), fs::read_symlink("/proc/self/exe"));
  // Nothing but the finished entry is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(entry.parent_path()), fs::directory_iterator()),
            1);

  ASSERT_TRUE(service_.disable().ok());
  EXPECT_FALSE(fs::exists(entry));
}

TEST_F(AutostartServiceTest, EnableFailsWithoutAnyConfigFolder) {
  const ScopedVariable config_home("XDG_CONFIG_HOME", nullptr);
  const ScopedVariable home("HOME", nullptr);
  EXPECT_FALSE(service_.enable().ok());
  EXPECT_FALSE(service_.disable().ok());
}

}  // namespace
