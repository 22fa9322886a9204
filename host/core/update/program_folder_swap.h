#pragma once
// Installing a verified update package on Linux: the archive's content
// (tar_gz_unpacker.h) unpacked beside the running folder and swapped in
// with one rename, under a lock that keeps a clean-up of what killed
// installs left away from an install under way.

#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

#include "host/core/files/file_descriptor.h"
#include "host/core/result.h"

namespace host {

// A file of this name in the program's folder says that the system's package
// manager installed the folder: the updater leaves it to that.
inline constexpr std::string_view kPackageManagedMarker = "package-managed";

bool is_package_managed(const std::filesystem::path& program_folder);

// One install at a time beside a program folder, and no clean-up while one
// is under way, in this copy of the program or another: an exclusive lock
// (flock, so another open of the file in the same process is kept out too)
// on ".<folder>.update-lock" beside it. An install takes it before it makes
// its staging folder and holds it until the old folder is gone; a clean-up
// holds it until its removals are done. The holder removes the file before
// it lets go, so none is left behind; a copy that was waiting on the removed
// file takes the lock again on a new one.
class InstallLock {
 public:
  // Waits while another holds it.
  static Result<InstallLock> take(const std::filesystem::path& program_folder);
  // Nothing while another holds it, or when the file cannot be made.
  static std::optional<InstallLock> try_take(const std::filesystem::path& program_folder);

  InstallLock(InstallLock&&) = default;
  InstallLock& operator=(InstallLock&&) = delete;
  ~InstallLock();

 private:
  InstallLock(std::filesystem::path path, FileDescriptor file)
      : path_(std::move(path)), file_(std::move(file)) {}
  static Result<std::optional<InstallLock>> lock(const std::filesystem::path& program_folder,
                                                 bool wait);

  std::filesystem::path path_;
  FileDescriptor file_;
};

// Removes what an install killed midway left beside `program_folder`: the
// staging folders (".<folder>.update-XXXXXX" and its ".old") and the lock
// file. It does so holding the install lock, and leaves everything as it is
// while an install holds it.
void remove_abandoned_staging(const std::filesystem::path& program_folder);

// Replaces `program_folder` by the archive's content. The archive must hold
// `executable_name` at its top. The running folder is renamed away only in
// the same step that puts the new one in its place, and is removed once the
// swap has succeeded, all under the install lock (waiting for it); on any
// failure before that the running folder stays as it was. A folder whose
// parent is not writable (installed by the system's package manager) is
// refused with an error that says so, and so is a folder that holds the
// package marker, or whose folder or executable belongs to another user
// than the one running the program (root too).
Result<void> install_program_folder(std::string_view archive,
                                    const std::filesystem::path& program_folder,
                                    std::string_view executable_name);

}  // namespace host
