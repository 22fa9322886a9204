#include "host/core/update/program_folder_swap.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "host/core/update/tar_gz_unpacker.h"

namespace host {

namespace {

std::string errno_text() { return std::strerror(errno); }

// RENAME_EXCHANGE swaps two paths in one step; not every file system has it.
bool exchange(const std::filesystem::path& a, const std::filesystem::path& b) {
  return ::syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

void remove_quietly(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

std::string staging_prefix(const std::filesystem::path& program_folder) {
  return "." + program_folder.filename().string() + ".update-";
}

std::filesystem::path install_lock_path(const std::filesystem::path& program_folder) {
  return program_folder.parent_path() / (staging_prefix(program_folder) + "lock");
}

// The staging folders of ours beside the program's folder: mkdtemp's six
// letters, and the ".old" of a swap without an exchange.
std::vector<std::filesystem::path> staging_folders(const std::filesystem::path& program_folder) {
  const std::string prefix = staging_prefix(program_folder);
  std::error_code error;
  std::vector<std::filesystem::path> found;
  for (const auto& entry :
       std::filesystem::directory_iterator(program_folder.parent_path(), error)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(prefix)) continue;
    std::string_view rest = std::string_view(name).substr(prefix.size());
    if (rest.ends_with(".old")) rest.remove_suffix(4);
    if (rest.size() != 6) continue;
    struct stat info;
    if (::lstat(entry.path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::geteuid())
      continue;
    found.push_back(entry.path());
  }
  return found;
}

}  // namespace

bool is_package_managed(const std::filesystem::path& program_folder) {
  struct stat info;
  return ::lstat((program_folder / kPackageManagedMarker).c_str(), &info) == 0;
}

Result<std::optional<InstallLock>> InstallLock::lock(const std::filesystem::path& program_folder,
                                                     bool wait) {
  const auto path = install_lock_path(program_folder);
  for (;;) {
    FileDescriptor file(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file.get() < 0)
      return make_error("cannot install the update: cannot open " + path.string() + ": " +
                        errno_text());
    int locked;
    do locked = ::flock(file.get(), LOCK_EX | (wait ? 0 : LOCK_NB));
    while (locked != 0 && errno == EINTR);
    if (locked != 0) {
      if (errno == EWOULDBLOCK) return std::optional<InstallLock>();
      return make_error("cannot install the update: cannot lock " + path.string() + ": " +
                        errno_text());
    }
    // The holder before us may have removed the file while we waited on it:
    // a lock on that one keeps no one out, so it is taken again on the file
    // now at the name.
    struct stat held, named;
    if (::fstat(file.get(), &held) == 0 && ::lstat(path.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino)
      return std::optional<InstallLock>(InstallLock(path, std::move(file)));
  }
}

Result<InstallLock> InstallLock::take(const std::filesystem::path& program_folder) {
  auto taken = lock(program_folder, true);
  if (!taken) return taken.error();
  return std::move(**taken);
}

std::optional<InstallLock> InstallLock::try_take(const std::filesystem::path& program_folder) {
  auto taken = lock(program_folder, false);
  if (!taken) return std::nullopt;
  return std::move(*taken);
}

InstallLock::~InstallLock() {
  // Removed while still held: whoever opens the name next makes a new file.
  if (file_.get() >= 0) ::unlink(path_.c_str());
}

void remove_abandoned_staging(const std::filesystem::path& program_folder) {
  struct stat info;
  // Most starts find nothing, and make no lock file.
  if (staging_folders(program_folder).empty() &&
      ::lstat(install_lock_path(program_folder).c_str(), &info) != 0)
    return;
  const auto lock = InstallLock::try_take(program_folder);
  if (!lock) return;  // an install under way: all it has stays
  // Held, so no install can be under way: whatever is here, one left.
  for (const auto& path : staging_folders(program_folder)) remove_quietly(path);
}

Result<void> install_program_folder(std::string_view archive,
                                    const std::filesystem::path& program_folder,
                                    std::string_view executable_name) {
  const auto parent = program_folder.parent_path();
  if (::access(parent.c_str(), W_OK) != 0 || ::access(program_folder.c_str(), W_OK) != 0)
    return make_error("cannot install the update: the program's folder " + program_folder.string() +
                      " is not writable (a program installed by the system's package manager is "
                      "updated through it)");
  if (is_package_managed(program_folder))
    return make_error("cannot install the update: the program's folder " + program_folder.string() +
                      " belongs to the system's package manager, which updates it");
  // Write access is not ownership: root may write any folder, and a folder
  // another user made is theirs to replace, not ours.
  for (const auto& path : {program_folder, program_folder / executable_name}) {
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0)
      return make_error("cannot install the update: cannot read " + path.string() + ": " +
                        errno_text());
    if (info.st_uid != ::geteuid())
      return make_error("cannot install the update: " + path.string() + " belongs to user " +
                        std::to_string(info.st_uid) + ", not to the user " +
                        std::to_string(::geteuid()) + " that runs the program");
  }

  // Held until the staging and the old folder are gone, so that a start of
  // the program meanwhile takes neither for one a killed install left.
  const auto lock = InstallLock::take(program_folder);
  if (!lock) return lock.error();
  std::string pattern = (parent / (staging_prefix(program_folder) + "XXXXXX"));
  if (!::mkdtemp(pattern.data()))
    return make_error("cannot install the update: cannot make a folder beside " +
                      program_folder.string() + ": " + errno_text());
  const std::filesystem::path staging(pattern);

  auto unpacked = unpack_tar_gz(archive, staging);
  if (unpacked) {
    struct stat info;
    const auto executable = staging / executable_name;
    if (::lstat(executable.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        !(info.st_mode & S_IXUSR))
      unpacked =
          make_error("update package: it holds no executable " + std::string(executable_name));
  }
  if (!unpacked) {
    remove_quietly(staging);
    return unpacked;
  }
  ::chmod(staging.c_str(), 0755);  // mkdtemp made it private

  if (exchange(staging, program_folder)) {
    remove_quietly(staging);  // now the old program
    return {};
  }
  // Without an exchange: move the old folder aside, then the new one in; put
  // the old one back when the second step fails.
  const auto old = std::filesystem::path(pattern + ".old");
  if (::rename(program_folder.c_str(), old.c_str()) != 0) {
    auto error = errno_text();
    remove_quietly(staging);
    return make_error("cannot install the update: cannot move " + program_folder.string() + ": " +
                      error);
  }
  if (::rename(staging.c_str(), program_folder.c_str()) != 0) {
    auto error = errno_text();
    ::rename(old.c_str(), program_folder.c_str());
    remove_quietly(staging);
    return make_error("cannot install the update: cannot move the new program into " +
                      program_folder.string() + ": " + error);
  }
  remove_quietly(old);
  return {};
}

}  // namespace host
