// Installing an update package: the archive's content replaces the program's
// folder in one step, or nothing changes.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "host/core/update/program_folder_swap.h"
#include "tests/support/file_bytes.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/tar_gz_writer.h"

namespace {

using test_support::read_text;

namespace fs = std::filesystem;
using test_support::TarGzWriter;

void write(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

class ProgramFolderSwap : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = scratch_ / "app";
    write(program_ / "tovali-mood-tracker", "old program");
    write(program_ / "resources" / "click-0.wav", "old click");
    write(program_ / "old-only.txt", "left over");
  }
  // A test may leave the scratch folder read-only; its holder removes it
  // after this.
  void TearDown() override { ::chmod(scratch_.c_str(), 0755); }
  // Every entry of the scratch folder but the program's folder itself.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(scratch_))
      if (entry.path() != program_) names.push_back(entry.path().filename().string());
    return names;
  }

  test_support::ScratchFolder scratch_folder_{"tovali-install"};
  const fs::path& scratch_ = scratch_folder_.path();
  fs::path program_;
};

TarGzWriter good_package() {
  TarGzWriter package;
  package.add("./", "", '5', 0755)
      .add("./tovali-mood-tracker", "new program", '0', 0755)
      .add("./resources/", "", '5', 0755)
      .add("./resources/click-0.wav", "new click");
  return package;
}

TEST_F(ProgramFolderSwap, TheNewFolderTakesThePlaceOfTheOld) {
  auto installed =
      host::install_program_folder(good_package().tar_gz(), program_, "tovali-mood-tracker");
  ASSERT_TRUE(installed.ok()) << installed.error().message;
  EXPECT_EQ(read_text(program_ / "tovali-mood-tracker"), "new program");
  EXPECT_EQ(read_text(program_ / "resources" / "click-0.wav"), "new click");
  EXPECT_FALSE(fs::exists(program_ / "old-only.txt"));
  EXPECT_EQ(::access((program_ / "tovali-mood-tracker").c_str(), X_OK), 0);
  EXPECT_TRUE(leftovers().empty()) << leftovers().front();
}

TEST_F(ProgramFolderSwap, ABadPackageLeavesTheRunningFolderAlone) {
  struct Case {
    const char* what;
    std::string archive;
    const char* error;
  };
  const Case cases[] = {
      {"not gzip", "plain text", "update package: not a gzip stream"},
      {"cut short", good_package().tar_gz().substr(0, 40), "update package: "},
      {"no executable", TarGzWriter().add("resources/click-0.wav", "x").tar_gz(),
       "update package: it holds no executable tovali-mood-tracker"},
      {"executable without its x bit", TarGzWriter().add("tovali-mood-tracker", "x").tar_gz(),
       "update package: it holds no executable tovali-mood-tracker"},
      {"an entry above the folder", good_package().add("../escaped", "x").tar_gz(),
       "update package: the entry ../escaped leaves its folder"},
      {"an absolute entry", good_package().add("/tmp/escaped", "x").tar_gz(),
       "update package: the entry /tmp/escaped is not relative"},
      {"a symbolic link", good_package().add("resources/link", "/etc/passwd", '2').tar_gz(),
       "update package: the entry resources/link is not a plain file or folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto installed = host::install_program_folder(c.archive, program_, "tovali-mood-tracker");
    ASSERT_FALSE(installed.ok());
    EXPECT_EQ(installed.error().message.rfind(c.error, 0), 0u) << installed.error().message;
    EXPECT_EQ(read_text(program_ / "tovali-mood-tracker"), "old program");
    EXPECT_EQ(read_text(program_ / "old-only.txt"), "left over");
    EXPECT_TRUE(leftovers().empty()) << leftovers().front();
    EXPECT_FALSE(fs::exists(scratch_ / "escaped"));
  }
}

// As a user who may not write the folder, the way a user meets a program the
// package manager installed. Under root the install runs in a child that
// has dropped to the unprivileged "nobody".
TEST_F(ProgramFolderSwap, AFolderItCannotReplaceIsRefusedWithAClearError) {
  const std::string archive = good_package().tar_gz();
  std::string error;
  if (::geteuid() == 0) {
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(pipe_ends[0]);
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
      auto installed = host::install_program_folder(archive, program_, "tovali-mood-tracker");
      const std::string text = installed ? "installed" : installed.error().message;
      if (::write(pipe_ends[1], text.data(), text.size()) < 0) ::_exit(3);
      ::_exit(0);
    }
    ::close(pipe_ends[1]);
    char buffer[1024];
    ssize_t n;
    while ((n = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0) error.append(buffer, n);
    ::close(pipe_ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  } else {
    ASSERT_EQ(::chmod(scratch_.c_str(), 0555), 0);
    auto installed = host::install_program_folder(archive, program_, "tovali-mood-tracker");
    error = installed ? "installed" : installed.error().message;
  }
  EXPECT_EQ(error, "cannot install the update: the program's folder " + program_.string() +
                       " is not writable (a program installed by the system's package manager is "
                       "updated through it)");
  EXPECT_EQ(read_text(program_ / "tovali-mood-tracker"), "old program");
  EXPECT_TRUE(leftovers().empty());
}

// Folders the updater may not swap, root or not: the package manager's
// (marked) and another user's.
TEST_F(ProgramFolderSwap, AFolderThatIsNotOursIsNeverSwapped) {
  struct Case {
    const char* what;
    bool needs_root;
    std::function<void()> prepare;
    std::string error;
  };
  const fs::path executable = program_ / "tovali-mood-tracker";
  const Case cases[] = {
      {"the package marker", false, [&] { write(program_ / "package-managed", ""); },
       "cannot install the update: the program's folder " + program_.string() +
           " belongs to the system's package manager, which updates it"},
      {"a folder of another user", true,
       [&] { ASSERT_EQ(::chown(program_.c_str(), 65534, 65534), 0); },
       "cannot install the update: " + program_.string() +
           " belongs to user 65534, not to the user 0 that runs the program"},
      {"an executable of another user", true,
       [&] { ASSERT_EQ(::chown(executable.c_str(), 65534, 65534), 0); },
       "cannot install the update: " + executable.string() +
           " belongs to user 65534, not to the user 0 that runs the program"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs_root && ::geteuid() != 0) continue;  // only root can give a file away
    c.prepare();
    auto installed =
        host::install_program_folder(good_package().tar_gz(), program_, "tovali-mood-tracker");
    ASSERT_FALSE(installed.ok());
    EXPECT_EQ(installed.error().message, c.error);
    EXPECT_EQ(read_text(executable), "old program");
    EXPECT_EQ(read_text(program_ / "old-only.txt"), "left over");
    EXPECT_TRUE(leftovers().empty()) << leftovers().front();
    // Back to ours for the next case.
    fs::remove(program_ / "package-managed");
    ASSERT_EQ(::chown(program_.c_str(), ::geteuid(), ::getegid()), 0);
    ASSERT_EQ(::chown(executable.c_str(), ::geteuid(), ::getegid()), 0);
  }
}

// What a killed install leaves beside the folder goes at the next start
// (its staging folder, the ".old" of a swap without an exchange, the lock
// file); what is not of that kind stays.
TEST_F(ProgramFolderSwap, AbandonedStagingFoldersAreRemoved) {
  for (const char* name : {".app.update-a1B2c3", ".app.update-Zz9Yy8.old"})
    write(scratch_ / name / "tovali-mood-tracker", "half an install");
  write(scratch_ / ".app.update-lock", "");
  const std::vector<std::string> kept = {
      ".app.update-notes.txt",  // a file, not a folder
      ".app.update-toolong7",   // not mkdtemp's six letters
      ".other.update-a1B2c3",   // another folder's
      "app.update-a1B2c3",      // not hidden
  };
  write(scratch_ / ".app.update-notes.txt", "mine");
  fs::create_directories(scratch_ / ".app.update-toolong7");
  fs::create_directories(scratch_ / ".other.update-a1B2c3");
  fs::create_directories(scratch_ / "app.update-a1B2c3");

  host::remove_abandoned_staging(program_);
  auto left = leftovers();
  std::sort(left.begin(), left.end());
  auto expected = kept;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);
  EXPECT_EQ(read_text(program_ / "tovali-mood-tracker"), "old program");
}

// While an install holds its lock (here the test, through another open of
// the lock file in this process), a clean-up removes nothing of it: not the
// staging folder as it fills, nor the old folder between the two renames of
// a swap without an exchange, nor the lock file. Once it lets go, what is
// left is an abandoned install's, and goes.
TEST_F(ProgramFolderSwap, ACleanUpLeavesAnInstallUnderWayAlone) {
  auto install = host::InstallLock::take(program_);
  ASSERT_TRUE(install.ok()) << install.error().message;
  write(scratch_ / ".app.update-Fill01" / "tovali-mood-tracker", "installing");
  write(scratch_ / ".app.update-Swap02.old" / "tovali-mood-tracker", "the old program");
  const std::vector<std::string> under_way = {".app.update-Fill01", ".app.update-Swap02.old",
                                              ".app.update-lock"};

  EXPECT_FALSE(host::InstallLock::try_take(program_)) << "the lock is seen as held";
  host::remove_abandoned_staging(program_);
  auto left = leftovers();
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, under_way);
  EXPECT_EQ(read_text(scratch_ / ".app.update-Fill01" / "tovali-mood-tracker"), "installing");

  { auto released = std::move(install.value()); }
  left = leftovers();
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, std::vector<std::string>(under_way.begin(), under_way.end() - 1))
      << "the holder removed the lock file as it let go";
  host::remove_abandoned_staging(program_);
  EXPECT_TRUE(leftovers().empty()) << leftovers().front();
}

// An install takes the lock before its staging folder exists and keeps it
// until the old folder is gone: a clean-up that runs meanwhile finds it held.
TEST_F(ProgramFolderSwap, AnInstallHoldsItsLockUntilTheOldFolderIsGone) {
  auto clean_up = host::InstallLock::take(program_);
  ASSERT_TRUE(clean_up.ok());
  std::promise<host::Result<void>> done;
  std::thread install([&] {
    done.set_value(
        host::install_program_folder(good_package().tar_gz(), program_, "tovali-mood-tracker"));
  });
  auto finished = done.get_future();
  // However long it is given, the install makes no staging folder while the
  // test holds the lock.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_NE(finished.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_EQ(leftovers(), std::vector<std::string>{".app.update-lock"});
  { auto released = std::move(clean_up.value()); }
  install.join();
  auto installed = finished.get();
  ASSERT_TRUE(installed.ok()) << installed.error().message;
  EXPECT_EQ(read_text(program_ / "tovali-mood-tracker"), "new program");
  EXPECT_TRUE(leftovers().empty()) << leftovers().front();
  // Free again once the install is done.
  EXPECT_TRUE(host::InstallLock::try_take(program_));
}

}  // namespace
