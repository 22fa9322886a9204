// The settings files as the file system holds them: links written through,
// modes kept, no temporary files left, and only small regular files read.

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "shell/settings/settings_file.h"
#include "shell/settings/window_state.h"
#include "tests/shell/file_text.h"
#include "tests/shell/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kOld = R"({"x":1,"y":1})";
constexpr const char* kNew = R"({"x":2,"y":2})";

std::set<std::string> entries(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  return names;
}

void put(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

mode_t mode_of(const fs::path& file) {
  struct stat info {};
  EXPECT_EQ(::stat(file.c_str(), &info), 0) << file;
  return info.st_mode & 07777;
}

// Sets the process's umask for as long as it lives.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }

 private:
  mode_t old_;
};

class SettingsFileOnDisk : public ::testing::Test {
 protected:
  shell_test::ScratchFolder scratch_;
  const fs::path settings_ = scratch_.path() / "settings";
  const fs::path dotfiles_ = scratch_.path() / "dotfiles";
  const fs::path file_ = settings_ / "window-state.json";
};

struct LinkCase {
  std::string name;
  fs::path link_text;  // what the link holds, relative to the scratch folder's layout
  fs::path target;     // where the content must land, under the scratch folder
  bool target_exists;
};

TEST_F(SettingsFileOnDisk, ALinkedFileIsWrittenThroughItsLinkAndTheLinkStays) {
  const std::vector<LinkCase> cases{
      {"relative link", "../dotfiles/window-state.json", "dotfiles/window-state.json", true},
      {"absolute link", scratch_.path() / "dotfiles/ws.json", "dotfiles/ws.json", true},
      {"link to a file not there yet", "../dotfiles/later.json", "dotfiles/later.json", false},
      {"link to a link", "../dotfiles/hop.json", "dotfiles/final.json", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(settings_);
    fs::remove_all(dotfiles_);
    fs::create_directories(settings_);
    fs::create_directories(dotfiles_);
    const fs::path target = scratch_.path() / c.target;
    if (c.target_exists) put(target, kOld);
    if (c.name == "link to a link") fs::create_symlink("final.json", dotfiles_ / "hop.json");
    fs::create_symlink(c.link_text, file_);

    ASSERT_TRUE(shell::write_settings_file(file_, kNew).ok());

    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(file_)));
    EXPECT_EQ(fs::read_symlink(file_), c.link_text);
    EXPECT_EQ(shell_test::read_text(target), kNew);
    EXPECT_EQ(entries(settings_), std::set<std::string>{"window-state.json"});
    std::set<std::string> expected_dotfiles{target.filename().string()};
    if (c.name == "link to a link") expected_dotfiles.insert("hop.json");
    EXPECT_EQ(entries(dotfiles_), expected_dotfiles) << "a temporary file was left";
  }
}

TEST_F(SettingsFileOnDisk, ALinkToSomethingOtherThanARegularFileIsNeitherFollowedNorReplaced) {
  fs::create_directories(settings_);
  fs::create_directories(dotfiles_ / "a-folder");
  for (const fs::path& target : {fs::path("/dev/null"), dotfiles_ / "a-folder"}) {
    SCOPED_TRACE(target.string());
    fs::remove(file_);
    fs::create_symlink(target, file_);
    EXPECT_FALSE(shell::write_settings_file(file_, kNew).ok());
    EXPECT_EQ(fs::read_symlink(file_), target);
    EXPECT_EQ(entries(settings_), std::set<std::string>{"window-state.json"});
  }
  EXPECT_TRUE(fs::is_empty(dotfiles_ / "a-folder"));
}

TEST_F(SettingsFileOnDisk, AnExistingFileKeepsItsModeAndANewOneGets0644UnderTheUmask) {
  const ScopedUmask usual(022);
  for (const mode_t mode : {0600, 0640, 0664, 0200}) {
    SCOPED_TRACE(mode);
    put(file_, kOld);
    ASSERT_EQ(::chmod(file_.c_str(), mode), 0);
    ASSERT_TRUE(shell::write_settings_file(file_, kNew).ok());
    EXPECT_EQ(mode_of(file_), mode);
    EXPECT_EQ(shell_test::read_text(file_), kNew);
    fs::remove(file_);
  }

  // Through a link the target's mode is the one kept.
  put(dotfiles_ / "ws.json", kOld);
  ASSERT_EQ(::chmod((dotfiles_ / "ws.json").c_str(), 0640), 0);
  fs::create_symlink(dotfiles_ / "ws.json", file_);
  ASSERT_TRUE(shell::write_settings_file(file_, kNew).ok());
  EXPECT_EQ(mode_of(dotfiles_ / "ws.json"), 0640);
  fs::remove(file_);

  ASSERT_TRUE(shell::write_settings_file(file_, kNew).ok());
  EXPECT_EQ(mode_of(file_), 0644);
  fs::remove(file_);
  {
    const ScopedUmask strict(077);
    ASSERT_TRUE(shell::write_settings_file(file_, kNew).ok());
    EXPECT_EQ(mode_of(file_), 0600);
  }
}

TEST_F(SettingsFileOnDisk, AFailedWriteLeavesNoTemporaryFileAndTheOldContent) {
  put(dotfiles_ / "ws.json", kOld);
  fs::create_directories(settings_);
  fs::create_symlink(dotfiles_ / "ws.json", file_);

  // Refused at the rename, beside the link's target.
  auto refused = shell::write_settings_file(
      file_, kNew, [](const host::PinnedFolder&, const std::string&, const std::string&) {
        return host::Result<void>(host::make_error("rename refused"));
      });
  EXPECT_FALSE(refused.ok());

  // Refused by the file system while the bytes go out: a file-size limit
  // below the new content's length.
  const std::string big(4096, ' ');
  {
    struct rlimit old_limit {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    auto* old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old_limit;
    small.rlim_cur = 100;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    auto too_big = shell::write_settings_file(file_, std::string(kNew) + big);
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_FALSE(too_big.ok());
  }

  EXPECT_EQ(shell_test::read_text(dotfiles_ / "ws.json"), kOld);
  EXPECT_EQ(entries(dotfiles_), std::set<std::string>{"ws.json"});
  EXPECT_EQ(entries(settings_), std::set<std::string>{"window-state.json"});
}

TEST_F(SettingsFileOnDisk, TemporaryFilesThatACrashLeftAreRemovedAtTheNextWriteOfThatFile) {
  put(file_, kOld);
  const std::set<std::string> others{
      "reminder-settings.json",
      ".reminder-settings.json.Ab12Cd",  // another file's leftover: its own next write
      ".window-state.json.Ab12C",        // not one of ours: five characters
      ".window-state.json.Ab12Cde",      // seven
      ".window-state.json.Ab-2Cd",       // not a letter or digit
      "window-state.json.Ab12Cd",        // no leading dot
  };
  for (const auto& name : others) put(settings_ / name, "keep");
  for (const char* leftover : {".window-state.json.Ab12Cd", ".window-state.json.000000"})
    put(settings_ / leftover, R"({"x":9,)");
  fs::create_directory(settings_ / ".window-state.json.Folder");  // not a file: left alone

  ASSERT_TRUE(shell::write_settings_file(file_, kNew).ok());

  std::set<std::string> expected = others;
  expected.insert("window-state.json");
  expected.insert(".window-state.json.Folder");
  EXPECT_EQ(entries(settings_), expected);
  EXPECT_EQ(shell_test::read_text(file_), kNew);
}

// The temporary's name as the writer makes it for `file`: the one it passes
// to the rename, which here refuses, so the writer removes it again.
std::string temporary_name_for(const fs::path& file) {
  std::string name;
  const auto refused = shell::write_settings_file(
      file, kNew, [&](const host::PinnedFolder&, const std::string& from, const std::string&) {
        name = from;
        return host::Result<void>(host::make_error("rename refused"));
      });
  EXPECT_FALSE(refused.ok());
  return name;
}

TEST_F(SettingsFileOnDisk, ACrashLeftoverOfTodaysWriterIsRemovedAndOnlyThatFilesOwn) {
  put(file_, kOld);
  const std::string ours = temporary_name_for(file_);
  const std::string other_file = temporary_name_for(settings_ / "reminder-settings.json");
  ASSERT_EQ(ours.size(), 28u) << ours;
  ASSERT_NE(ours.substr(0, 22), other_file.substr(0, 22));
  ASSERT_EQ(entries(settings_), std::set<std::string>{"window-state.json"});

  // A crash after the temporary file was made leaves it at that name.
  for (const auto& leftover : {ours, ours.substr(0, 22) + "000000"}) put(settings_ / leftover, "{");
  const std::set<std::string> others{
      other_file,                     // another file's: its own next write
      ".tmp-Ab12Cd",                  // another program's
      ours.substr(0, 22) + "Ab12C",   // five characters
      ours.substr(0, 22) + "Ab-2Cd",  // not a letter or digit
      ours.substr(1),                 // no leading dot
  };
  for (const auto& name : others) put(settings_ / name, "keep");

  ASSERT_TRUE(shell::write_settings_file(file_, kNew).ok());
  std::set<std::string> expected = others;
  expected.insert("window-state.json");
  EXPECT_EQ(entries(settings_), expected);
  EXPECT_EQ(shell_test::read_text(file_), kNew);
}

// A file the user made read-only keeps what it holds: the write fails, as
// for any file the system would not let the user write, even for root.
TEST_F(SettingsFileOnDisk, AReadOnlyFileIsNotReplaced) {
  put(dotfiles_ / "ws.json", kOld);
  fs::create_directories(settings_);
  const fs::path direct = settings_ / "reminder-settings.json";
  put(direct, kOld);
  fs::create_symlink(dotfiles_ / "ws.json", file_);
  for (const fs::path& file : {direct, file_}) {
    SCOPED_TRACE(file.string());
    const fs::path target = fs::canonical(file);
    ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
    const auto refused = shell::write_settings_file(file, kNew);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message,
              "failed to write " + target.string() + ": Permission denied");
    EXPECT_EQ(mode_of(target), 0444u);
    EXPECT_EQ(shell_test::read_text(target), kOld);
  }
  EXPECT_EQ(entries(dotfiles_), std::set<std::string>{"ws.json"});
  EXPECT_EQ(entries(settings_),
            (std::set<std::string>{"reminder-settings.json", "window-state.json"}));
}

TEST_F(SettingsFileOnDisk, LeftoversBesideALinkAndBesideItsTargetAreRemoved) {
  put(dotfiles_ / "ws.json", kOld);
  put(dotfiles_ / ".ws.json.x1Y2z3", "{");
  put(settings_ / ".window-state.json.x1Y2z3", "{");
  fs::create_symlink(dotfiles_ / "ws.json", file_);

  ASSERT_TRUE(shell::write_settings_file(file_, kNew).ok());
  EXPECT_EQ(entries(dotfiles_), std::set<std::string>{"ws.json"});
  EXPECT_EQ(entries(settings_), std::set<std::string>{"window-state.json"});
}

// The reader opens only regular files and reads only a little of them: what
// else stands at the settings file's name fails the read at once.
TEST_F(SettingsFileOnDisk, TheReaderRefusesWhatIsNotASmallRegularFile) {
  fs::create_directories(settings_);
  const std::string valid = R"({"x":1,"y":2,"pad":")";
  auto padded = [&](std::size_t size) {
    return valid + std::string(size - valid.size() - 2, 'a') + "\"}";
  };

  struct Case {
    std::string name;
    std::function<void()> make;
    bool readable;
  };
  const std::vector<Case> cases{
      {"a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", file_); }, false},
      {"a link to /dev/urandom", [&] { fs::create_symlink("/dev/urandom", file_); }, false},
      {"a named pipe with no writer", [&] { ASSERT_EQ(::mkfifo(file_.c_str(), 0600), 0); }, false},
      {"a directory", [&] { fs::create_directory(file_); }, false},
      {"one byte too long", [&] { put(file_, padded(shell::kMaxSettingsFileSize + 1)); }, false},
      {"10 MB of digits", [&] { put(file_, std::string(10'000'000, '7')); }, false},
      {"just long enough", [&] { put(file_, padded(shell::kMaxSettingsFileSize)); }, true},
      {"a link to a regular file",
       [&] {
         put(dotfiles_ / "ws.json", valid + "\"}");
         fs::create_symlink(dotfiles_ / "ws.json", file_);
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(file_);
    c.make();
    auto read = shell::read_settings_record(file_, shell::kWindowStateRecord);
    EXPECT_EQ(read.ok(), c.readable) << (read.ok() ? "read" : read.error().message);
    if (read.ok()) {
      EXPECT_EQ(std::get<std::int32_t>(read.value()[1]), 2);
    }
  }
}

}  // namespace
