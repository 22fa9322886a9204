#include "host/services/fs_service.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bare_app.h"
#include "host/core/json_args.h"
#include "host/core/operation_names.h"
#include "scoped_variable.h"
#include "shell/scratch_folder.h"
#include "tests/support/file_bytes.h"

namespace {

using test_support::read_text;

namespace fs = std::filesystem;
using host::Json;

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The pages' permission set as far as the text write goes: "main" and
// "settings", local, scope "$HOME/**".
host::PermissionHolder home_scope() {
  host::PagePermissionSet set;
  host::ServiceGrant grant;
  grant.scope_number = 1;
  for (auto label : {"main", "settings"})
    grant.window_patterns.push_back(host::GlobPattern::compile(label).value());
  set.grants[std::string(host::ops::fs::kWriteTextFile)] = {grant};
  host::OperationScope scope;
  scope.allow.push_back({{"path", "$HOME/**"}});
  set.operation_scopes[1] = scope;
  return host::PermissionHolder({}, std::move(set));
}

TEST(FsService, WritesGoToGrantedPathsAndInsideHome) {
  const shell_test::ScratchFolder scratch;
  const fs::path home = scratch.path() / "anna";
  fs::create_directories(home / "docs");
  fs::create_directories(scratch.path() / "anna2");
  fs::create_directories(scratch.path() / "media");
  fs::create_directory_symlink(scratch.path() / "media", home / "media");
  const auto permissions = home_scope();
  const auto grants = permissions.check_service_call(host::ops::fs::kWriteTextFile, "main", "main",
                                                     "app://localhost/index.html");
  ASSERT_TRUE(grants.ok());

  host::FsService files;
  const std::string chosen = (scratch.path() / "media" / "moods.csv").string();
  files.allow_path("main", chosen);

  struct Case {
    std::string window;
    std::string path;
    std::string goes_to;  // empty: refused
  };
  const std::string h = home.string();
  const std::string s = scratch.path().string();
  const std::vector<Case> cases{
      {"main", h + "/moods.csv", h + "/moods.csv"},
      {"main", h + "/docs/2026/december/moods.csv", h + "/docs/2026/december/moods.csv"},
      {"main", h + "/docs/../../anna2/moods.csv", ""},
      {"main", h + "/media/other.csv", ""},  // a link inside home that points out of it
      {"main", s + "/anna2/moods.csv", ""},  // starts like home's name, is not inside it
      {"main", h + std::string("/moods\0.csv", 11), ""},
      {"main", chosen, chosen},              // the dialog's choice, outside home
      {"main", h + "/media/moods.csv", ""},  // the same file, but not the granted path
      {"settings", chosen, ""},              // granted to the other window's page
      {"main", "moods.csv", ""},
  };
  for (const auto& c : cases) {
    const auto target =
        files.write_target(permissions, grants.value(), c.window, c.path, fs::path(home));
    EXPECT_EQ(target.ok(), !c.goes_to.empty()) << c.window << " " << c.path;
    if (target.ok()) {
      EXPECT_EQ(target.value(), fs::path(c.goes_to)) << c.path;
    } else {
      EXPECT_EQ(target.error().message, "forbidden path: " + host::json_args::shown_name(c.path));
    }
  }

  // Without a home folder only the granted path can be written.
  const host::Result<fs::path> no_home = host::make_error("no home folder: HOME is not set");
  EXPECT_TRUE(files.write_target(permissions, grants.value(), "main", chosen, no_home).ok());
  EXPECT_FALSE(files.write_target(permissions, grants.value(), "main", h + "/x.csv", no_home).ok());
}

TEST(FsService, ReplacesTheWholeFileInOneStepAndKeepsItsPermissions) {
  const shell_test::ScratchFolder scratch;
  const fs::path file = scratch.path() / "moods.csv";
  const std::string text =
      "\xEF\xBB\xBF"
      "Date,Mood,Notes\n2026-12-14,3. Okay,\"caf\xC3\xA9\"";

  ASSERT_TRUE(host::replace_file_contents(file, text).ok());
  EXPECT_EQ(read_text(file), text);

  {
    std::ofstream longer(file, std::ios::binary | std::ios::trunc);
    longer << std::string(10000, 'x');
  }
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_TRUE(host::replace_file_contents(file, "short").ok());
  EXPECT_EQ(read_text(file), "short");
  EXPECT_EQ(fs::status(file).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(names_in(scratch.path()), std::vector<std::string>{"moods.csv"});  // no leftovers
}

TEST(FsService, AFailedWriteNamesThePathAndLeavesNothingBehind) {
  const shell_test::ScratchFolder scratch;
  const auto missing = host::replace_file_contents(scratch.path() / "gone" / "x.csv", "x");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, "failed to write " +
                                         (scratch.path() / "gone" / "x.csv").string() +
                                         ": No such file or directory");

  fs::create_directory(scratch.path() / "folder");
  const auto folder = host::replace_file_contents(scratch.path() / "folder", "x");
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error().message,
            "failed to write " + (scratch.path() / "folder").string() + ": Is a directory");

  fs::create_directory(scratch.path() / "locked");
  std::ofstream(scratch.path() / "locked" / "x.csv") << "old";
  fs::permissions(scratch.path() / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  if (::access((scratch.path() / "locked").c_str(), W_OK) != 0) {  // root may write anyway
    EXPECT_FALSE(host::replace_file_contents(scratch.path() / "locked" / "x.csv", "new").ok());
    EXPECT_EQ(read_text(scratch.path() / "locked" / "x.csv"), "old");
  }
  fs::permissions(scratch.path() / "locked", fs::perms::owner_all);
}

class PromiseResponder : public host::Responder {
 public:
  void resolve(Json value) override { promise_.set_value(value.dump()); }
  void reject(std::string message) override { promise_.set_value("error: " + message); }
  std::future<std::string> answer() { return promise_.get_future(); }

 private:
  std::promise<std::string> promise_;
};

// The call as the page sends it; the answer as the page receives it.
std::string write_call(host::App& app, host::FsService& files, Json args) {
  auto responder = std::make_shared<PromiseResponder>();
  auto answer = responder->answer();
  host::ServiceCall call;
  call.service = "fs";
  call.operation = "write_text_file";
  call.args = std::move(args);
  call.window_label = "main";
  call.webview_label = "main";
  call.responder = responder;
  EXPECT_TRUE(files.handle(app, call));
  return answer.get();
}

TEST(FsService, PageCallsAreBoundedAndAnswered) {
  const shell_test::ScratchFolder scratch;
  const ScopedVariable home("HOME", scratch.path().c_str());
  bare_app::BareApp app("com.fernwick.app", 1);
  host::FsService files;
  const std::string chosen = (scratch.path() / "chosen.csv").string();
  files.allow_path("main", chosen);

  EXPECT_EQ(write_call(app, files, {{"path", chosen}, {"contents", "a,b"}}), "null");
  EXPECT_EQ(read_text(chosen), "a,b");

  const std::string bad = "error: invalid arguments for operation fs.write_text_file: key ";
  EXPECT_EQ(write_call(app, files, {{"contents", "x"}}), bad + "path: missing");
  EXPECT_EQ(write_call(app, files, {{"path", chosen}, {"contents", 3}}),
            bad + "contents: expected a string, got 3");
  EXPECT_EQ(write_call(app, files, {{"path", std::string(5000, 'a')}, {"contents", "x"}}),
            bad + "path: longer than 4096 bytes");
  // The bare app's permission set is empty: outside the dialog's grant the
  // write is refused.
  const std::string other = (scratch.path() / "other.csv").string();
  EXPECT_EQ(write_call(app, files, {{"path", other}, {"contents", "x"}}),
            "error: forbidden path: " + other);
  EXPECT_FALSE(fs::exists(other));

  host::ServiceCall unknown;
  unknown.operation = "read_text_file";
  EXPECT_FALSE(files.handle(app, unknown));
}

}  // namespace
