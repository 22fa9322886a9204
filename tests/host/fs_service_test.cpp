#include "host/services/fs_service.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bare_app.h"
#include "host/core/json_args.h"
#include "host/core/permissions/operation_names.h"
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

// The call as the page sends it, admitted by `grants`; the answer as the
// page receives it.
std::string write_call(host::App& app, host::FsService& files, Json args,
                       std::vector<host::ServiceGrant> grants = {}) {
  auto responder = std::make_shared<PromiseResponder>();
  auto answer = responder->answer();
  host::ServiceCall call;
  call.service = "fs";
  call.operation = "write_text_file";
  call.args = std::move(args);
  call.window_label = "main";
  call.webview_label = "main";
  call.grants = std::move(grants);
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

// The keypad page's writes as the host takes them: the pages' scope
// ("$HOME/**"), a real worker pool, answers as the page gets them.
class PageWrites : public ::testing::Test {
 protected:
  PageWrites() {
    fs::create_directories(home_);
    app_.set_permissions(home_scope());
    grants_ = app_.context()
                  .permissions
                  .check_service_call(host::ops::fs::kWriteTextFile, "main", "main",
                                      "app://localhost/index.html")
                  .value();
  }

  std::string write(const fs::path& path, const std::string& contents) {
    return write_call(app_, files_, {{"path", path.string()}, {"contents", contents}}, grants_);
  }

  // Every entry below the scratch folder, files and folders, relative to it.
  std::vector<std::string> everything() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(scratch_.path()))
      found.push_back(fs::relative(entry.path(), scratch_.path()).string());
    std::sort(found.begin(), found.end());
    return found;
  }

  const shell_test::ScratchFolder scratch_;
  const fs::path home_ = scratch_.path() / "home";
  const ScopedVariable home_variable_{"HOME", home_.c_str()};
  bare_app::BareApp app_{"com.fernwick.app", 2};
  host::FsService files_;
  std::vector<host::ServiceGrant> grants_;
};

// A folder on the path is swapped for a link that leads out of home, and
// back, as fast as a thread can while the page writes into it: a write lands
// in the real folder or fails, and nothing, not even a temporary file,
// appears outside home or anywhere but beside the file written.
TEST_F(PageWrites, AFolderSwappedForALinkNeverLeadsAWriteOutOfHome) {
  const fs::path exports = home_ / "exports";
  const fs::path aside = home_ / "exports-aside";
  const fs::path outside = scratch_.path() / "outside";
  fs::create_directories(exports);
  fs::create_directories(outside);

  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    while (!stop) {
      std::rename(exports.c_str(), aside.c_str());
      ::symlink(outside.c_str(), exports.c_str());
      std::this_thread::yield();
      ::unlink(exports.c_str());
      std::rename(aside.c_str(), exports.c_str());
      std::this_thread::yield();
    }
  });
  int written = 0;
  for (int i = 0; i < 400; ++i)
    if (write(exports / "moods.csv", "moods " + std::to_string(i)) == "null") ++written;
  stop = true;
  swapper.join();
  std::printf("%d of 400 writes went through while the folder was swapped\n", written);

  EXPECT_TRUE(fs::is_empty(outside));
  const std::vector<std::string> expected{"home", "home/exports", "home/exports/moods.csv",
                                          "outside"};
  if (written == 0) {
    EXPECT_EQ(everything(), (std::vector<std::string>{"home", "home/exports", "outside"}));
  } else {
    EXPECT_EQ(everything(), expected);
  }
  // Once the swapping stops the same write goes through.
  ASSERT_EQ(write(exports / "moods.csv", "last"), "null");
  EXPECT_EQ(read_text(exports / "moods.csv"), "last");
  EXPECT_EQ(everything(), expected);
}

// The same swap made at each step of one write, where the race can only
// hit it now and then.
TEST_F(PageWrites, ALinkSwappedInAfterTheCheckIsNotFollowed) {
  const fs::path exports = home_ / "exports";
  const fs::path outside = scratch_.path() / "outside";
  fs::create_directories(exports);
  fs::create_directories(outside);
  auto swap_for_link = [&] {
    fs::rename(exports, home_ / "exports-aside");
    fs::create_directory_symlink(outside, exports);
  };

  const auto target = files_.write_target(app_.context().permissions, grants_, "main",
                                          (exports / "moods.csv").string(), fs::path(home_));
  ASSERT_TRUE(target.ok());

  // Swapped between the check and the pinning: refused.
  swap_for_link();
  const auto refused = host::pin_destination(*target);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "failed to write " + (exports / "moods.csv").string() +
                                         ": Too many levels of symbolic links");
  fs::remove(exports);
  fs::rename(home_ / "exports-aside", exports);

  // Swapped between the pinning and the write: the file goes to the pinned
  // folder, wherever it now is.
  const auto destination = host::pin_destination(*target);
  ASSERT_TRUE(destination.ok());
  swap_for_link();
  ASSERT_TRUE(host::write_destination(*destination, "pinned").ok());
  EXPECT_TRUE(fs::is_empty(outside));
  EXPECT_EQ(read_text(home_ / "exports-aside" / "moods.csv"), "pinned");
}

TEST_F(PageWrites, AnyValidFileNameFitsAndALongerOneIsTooLong) {
  const fs::path deep = home_ / "deep";
  fs::create_directories(deep);
  auto name_of = [](std::size_t bytes) { return std::string(bytes - 4, 'n') + ".csv"; };
  struct Case {
    fs::path path;
    bool written;
  };
  const std::vector<Case> cases{
      {home_ / name_of(250), true},
      {home_ / name_of(255), true},
      {home_ / name_of(256), false},
      {deep / std::string(256, 'd') / "moods.csv", false},  // a folder's name
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.filename().string().size());
    const std::string answer = write(c.path, "a,b");
    if (c.written) {
      EXPECT_EQ(answer, "null");
      EXPECT_EQ(read_text(c.path), "a,b");
    } else {
      EXPECT_EQ(answer, "error: failed to write " + c.path.string() + ": File name too long");
    }
  }
  // The dialog's grant does not change what fits.
  files_.allow_path("main", (home_ / name_of(256)).string());
  EXPECT_EQ(write(home_ / name_of(256), "a,b"),
            "error: failed to write " + (home_ / name_of(256)).string() + ": File name too long");

  std::vector<std::string> expected{"deep", name_of(250), name_of(255)};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in(home_), expected);  // no temporary file stayed behind
  EXPECT_TRUE(fs::is_empty(deep));
}

// Restores the effective user when it goes.
class ScopedEffectiveUser {
 public:
  explicit ScopedEffectiveUser(uid_t user) : old_(::geteuid()) { ok_ = ::seteuid(user) == 0; }
  ~ScopedEffectiveUser() { static_cast<void>(::seteuid(old_)); }
  bool ok() const { return ok_; }

 private:
  uid_t old_;
  bool ok_ = false;
};

TEST_F(PageWrites, AFileTheUserMayNotWriteIsNotReplaced) {
  const fs::path file = home_ / "moods.csv";
  struct Case {
    mode_t mode;
    bool replaced;
  };
  // No write bit at all is how a user makes a file read-only, and it holds
  // even for root, whom the system would let write it.
  const std::vector<Case> cases{
      {0444, false}, {0400, false}, {0000, false}, {0644, true}, {0600, true}, {0200, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    fs::remove(file);
    std::ofstream(file) << "old";
    ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
    const std::string answer = write(file, "new");
    if (c.replaced) {
      EXPECT_EQ(answer, "null");
    } else {
      EXPECT_EQ(answer, "error: failed to write " + file.string() + ": Permission denied");
      ASSERT_EQ(::chmod(file.c_str(), 0600), 0);  // so that the test can read it
      EXPECT_EQ(read_text(file), "old");
    }
    if (c.replaced) {
      struct stat info {};
      ASSERT_EQ(::stat(file.c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 07777, c.mode);
      ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
      EXPECT_EQ(read_text(file), "new");
    }
    EXPECT_EQ(names_in(home_), std::vector<std::string>{"moods.csv"});
  }
}

// A file with write bits, but none for the effective user: the folder would
// let that user rename a new file over it, the file itself would not.
TEST_F(PageWrites, AFileOfAnotherUserIsNotReplaced) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  const fs::path file = home_ / "moods.csv";
  std::ofstream(file) << "old";
  // Writable by its owner, root; the other user keeps root's groups here, so
  // the group may not write either.
  ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  for (fs::path folder = home_; folder != scratch_.path().parent_path();
       folder = folder.parent_path())
    fs::permissions(folder, fs::perms::all);
  std::string answer;
  {
    const ScopedEffectiveUser nobody(65534);
    ASSERT_TRUE(nobody.ok());
    answer = write(file, "new");
  }
  EXPECT_EQ(answer, "error: failed to write " + file.string() + ": Permission denied");
  EXPECT_EQ(read_text(file), "old");
  EXPECT_EQ(names_in(home_), std::vector<std::string>{"moods.csv"});
}

}  // namespace
