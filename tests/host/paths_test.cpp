/*
 * Tests host path lookup: a function that derives the settings folder from given data-home and
 * home values, a HostPaths object that reads the live environment, and resolution of resource
 * names inside the program's folder. Table cases check that an absolute data-home wins, that an
 * empty or relative one falls back to home plus .local/share, and that a missing, empty or
 * relative home is an error.
 */
#include "host/application/paths.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "scoped_variable.h"

namespace {

TEST(Paths, SettingsDirectoryFollowsTheDataHomeRules) {
  struct Case {
    const char* what;
    std::optional<std::string> xdg_data_home;
    std::optional<std::string> home;
    const char* expected;  // null: an error
  };
  const Case cases[] = {
      {"XDG_DATA_HOME set", "/data/alice", "/home/alice", "/data/alice/com.fernwick.app"},
      {"XDG_DATA_HOME set without HOME", "/data/alice", std::nullopt,
       "/data/alice/com.fernwick.app"},
      {"XDG_DATA_HOME unset", std::nullopt, "/home/alice",
       "/home/alice/.local/share/com.fernwick.app"},
      {"XDG_DATA_HOME empty", "", "/home/alice", "/home/alice/.local/share/com.fernwick.app"},
      {"XDG_DATA_HOME relative", "data", "/home/alice",
       "/home/alice/.local/share/com.fernwick.app"},
      {"no HOME", std::nullopt, std::nullopt, nullptr},
      {"empty HOME", std::nullopt, "", nullptr},
      {"relative HOME and relative XDG_DATA_HOME", "data", "alice", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The two environment values are passed in directly, so these cases never touch process state.
    auto dir = host::settings_dir_for({c.xdg_data_home, c.home}, "com.fernwick.app");
    if (c.expected) {
      ASSERT_TRUE(dir.ok()) << dir.error().message;
      EXPECT_EQ(dir->string(), c.expected);
    } else {
      ASSERT_FALSE(dir.ok());
      // The relative-both case also lands here: the relative data-home is ignored, and the
      // relative home is then rejected.
      EXPECT_NE(dir.error().message.find("no home folder"), std::string::npos)
          << dir.error().message;
    }
  }
}

TEST(Paths, HostPathsReadTheEnvironmentOnEveryCall) {
  // Built before any variable is set, so correct results show that lookups happen at call time,
  // not construction.
  host::HostPaths paths("com.fernwick.app");
  ScopedVariable home("HOME", "/home/bob");
  {
    ScopedVariable data("XDG_DATA_HOME", "/srv/bob-data");
    EXPECT_EQ(paths.settings_dir()->string(), "/srv/bob-data/com.fernwick.app");
  }
  {
    ScopedVariable data("XDG_DATA_HOME", nullptr);
    EXPECT_EQ(paths.settings_dir()->string(), "/home/bob/.local/share/com.fernwick.app");
    EXPECT_EQ(paths.home_dir()->string(), "/home/bob");
    // Once HOME is unset after the data-home is gone, both lookups must fail.
    ScopedVariable no_home("HOME", nullptr);
    EXPECT_FALSE(paths.settings_dir().ok());
    EXPECT_FALSE(paths.home_dir().ok());
  }
}

TEST(Paths, ResourcesResolveInsideTheProgramsFolder) {
  host::HostPaths paths("com.fernwick.app");
  auto folder = paths.resource_dir();
  ASSERT_TRUE(folder.ok()) << folder.error().message;
  // The test program itself lies in that folder.
  EXPECT_TRUE(std::filesystem::exists(*folder / "host_tests"));

  EXPECT_EQ(*paths.resolve_resource("resources/click-0.wav"),
            *folder / "resources" / "click-0.wav");
  // A ".." that stays inside the folder is normalized away rather than rejected.
  EXPECT_EQ(*paths.resolve_resource("resources/../resources/click-1.wav"),
            *folder / "resources" / "click-1.wav");
  // Each escaping or absolute name must fail with an error message quoting that name.
  for (const char* outside : {"../secrets.txt", "resources/../../x", "/etc/passwd", ""}) {
    SCOPED_TRACE(outside);
    auto resolved = paths.resolve_resource(outside);
    ASSERT_FALSE(resolved.ok());
    EXPECT_NE(resolved.error().message.find(outside), std::string::npos);
  }
}

}  // namespace
