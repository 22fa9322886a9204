// Installing an update package: the archive's content replaces the program's
// folder in one step, or nothing changes.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/core/update/update_install.h"
#include "tests/support/file_bytes.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/tar_gz_writer.h"

namespace {

using test_support::read_text;

namespace fs = std::filesystem;
using test_support::TarGzWriter;

// Missing parent folders are made first, so a file deep under the scratch folder can be written in
// one call; the stream is a temporary, so it is flushed and closed when the statement ends.
void write(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

class UpdateInstall : public ::testing::Test {
 protected:
  // Each test starts from a folder holding the executable, a resource in a subfolder and a file
  // the package lacks, so a good install can be seen to drop that file and a refused one to keep
  // it.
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
    // A staging or backup folder left beside the program's folder would show up in this list.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(scratch_))
      if (entry.path() != program_) names.push_back(entry.path().filename().string());
    return names;
  }

  test_support::ScratchFolder scratch_folder_{"tovali-install"};
  // The reference binds to the holder's path, so this member must stay declared after
  // scratch_folder_, since members are initialized in declaration order.
  const fs::path& scratch_ = scratch_folder_.path();
  fs::path program_;
};

// The writer is returned rather than its archive, so a case can append one more entry before
// packing; the executable carries mode 0755, the x bit the install looks for.
TarGzWriter good_package() {
  TarGzWriter package;
  package.add("./", "", '5', 0755)
      .add("./tovali-mood-tracker", "new program", '0', 0755)
      .add("./resources/", "", '5', 0755)
      .add("./resources/click-0.wav", "new click");
  return package;
}

TEST_F(UpdateInstall, TheNewFolderTakesThePlaceOfTheOld) {
  auto installed =
      host::install_program_folder(good_package().tar_gz(), program_, "tovali-mood-tracker");
  ASSERT_TRUE(installed.ok()) << installed.error().message;
  EXPECT_EQ(read_text(program_ / "tovali-mood-tracker"), "new program");
  EXPECT_EQ(read_text(program_ / "resources" / "click-0.wav"), "new click");
  EXPECT_FALSE(fs::exists(program_ / "old-only.txt"));
  EXPECT_EQ(::access((program_ / "tovali-mood-tracker").c_str(), X_OK), 0);
  // The text after << is built only when the expectation fails, so front() is reached only on a
  // non-empty list.
  EXPECT_TRUE(leftovers().empty()) << leftovers().front();
}

TEST_F(UpdateInstall, ABadPackageLeavesTheRunningFolderAlone) {
  struct Case {
    const char* what;
    std::string archive;
    const char* error;
  };
  // A good archive cut to 40 bytes has no fixed decoder message, so that case matches only the
  // shared prefix.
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
    // rfind with position 0 returns 0 only when the message begins with the expected text.
    EXPECT_EQ(installed.error().message.rfind(c.error, 0), 0u) << installed.error().message;
    EXPECT_EQ(read_text(program_ / "tovali-mood-tracker"), "old program");
    EXPECT_EQ(read_text(program_ / "old-only.txt"), "left over");
    EXPECT_TRUE(leftovers().empty()) << leftovers().front();
    // ../escaped, taken from the program folder scratch/app, would land at scratch/escaped.
    EXPECT_FALSE(fs::exists(scratch_ / "escaped"));
  }
}

// As a user who may not write the folder, the way a user meets a program the
// package manager installed. Under root the install runs in a child that
// has dropped to the unprivileged "nobody".
TEST_F(UpdateInstall, AFolderItCannotReplaceIsRefusedWithAClearError) {
  const std::string archive = good_package().tar_gz();
  std::string error;
  // Root may write a folder whatever its mode, so chmod alone would not refuse it.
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
    // Reading stops at end of file, which comes only because the parent closed its copy of the
    // write end; the child's copy closes when it exits.
    char buffer[1024];
    ssize_t n;
    while ((n = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0) error.append(buffer, n);
    ::close(pipe_ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Exit code 2 (privileges not dropped) or 3 (the pipe write failed) fails the test.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  } else {
    // 0555 on the parent keeps the program folder from being renamed or replaced beside it.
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

}  // namespace
