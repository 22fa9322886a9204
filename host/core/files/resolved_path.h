#pragma once
// Where an absolute path really leads: every component that exists is looked
// at without following it, and a symbolic link is replaced by its target
// before the walk goes on, so ".." after a link climbs out of the link's
// target, as the kernel would. Components that do not exist are kept as
// written. The result is absolute, normal and free of links as they stand
// now.
//
// Links can change after that look, so a write does not go by the path: it
// pins the folder the path names (`pin_folder`) and creates its files through
// the descriptor, which stays on that folder whatever is swapped in on the
// path later.

#include <filesystem>

#include "host/core/files/file_descriptor.h"
#include "host/core/result.h"

namespace host {

// Fails on a relative path, on a component the system will not let us look
// at (the error carries the system's text) and on a chain of more than 40
// links.
Result<std::filesystem::path> resolve_links(const std::filesystem::path& absolute);

// A folder held open (O_PATH) for the *at calls that create, rename and
// remove files in it.
class PinnedFolder {
 public:
  PinnedFolder(FileDescriptor fd, std::filesystem::path path)
      : fd_(std::move(fd)), path_(std::move(path)) {}

  int fd() const { return fd_.get(); }
  // Where the folder was when it was pinned; for error texts.
  const std::filesystem::path& path() const { return path_; }

 private:
  FileDescriptor fd_;
  std::filesystem::path path_;
};

// Opens the folder at `resolved`, an absolute path free of links such as
// `resolve_links` gives, one component at a time from the root without
// following any link: a link found on the way now was never judged, so it
// fails the open ("Too many levels of symbolic links"). Then it confirms,
// through /proc/self/fd, that the folder opened is still at `resolved`, so a
// folder moved away during the walk is refused too. The error is the
// system's text alone (the caller names the file it was for).
Result<PinnedFolder> pin_folder(const std::filesystem::path& resolved);

}  // namespace host
