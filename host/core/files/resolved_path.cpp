#include "host/core/files/resolved_path.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <string>
#include <system_error>

namespace host {

namespace {

// The limit Linux itself applies to one lookup.
constexpr int kMaxLinks = 40;

Error system_text(int error_number) { return make_error(std::strerror(error_number)); }

// The path without a trailing separator, as the kernel names folders.
std::string folder_text(const std::filesystem::path& folder) {
  std::string text = folder.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

}  // namespace

Result<std::filesystem::path> resolve_links(const std::filesystem::path& absolute) {
  namespace fs = std::filesystem;
  if (!absolute.is_absolute()) return make_error("not an absolute path: " + absolute.string());

  const fs::path below_root = absolute.relative_path();
  std::deque<fs::path> pending(below_root.begin(), below_root.end());
  fs::path resolved = absolute.root_path();
  int links = 0;
  while (!pending.empty()) {
    const fs::path part = std::move(pending.front());
    pending.pop_front();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // Every component of `resolved` is a real folder, so its parent is too.
      resolved = resolved.parent_path();
      continue;
    }
    fs::path next = resolved / part;
    // Each component is looked at even below a missing one: a later ".."
    // can climb back into folders that exist and hold links.
    std::error_code error;
    const auto status = fs::symlink_status(next, error);
    const bool missing = error == std::errc::no_such_file_or_directory ||
                         error == std::errc::not_a_directory ||
                         (!error && status.type() == fs::file_type::not_found);
    if (error && !missing)
      return make_error("cannot look at " + next.string() + ": " + error.message());
    if (missing || !fs::is_symlink(status)) {
      resolved = std::move(next);
      continue;
    }
    if (++links > kMaxLinks) return make_error("too many symbolic links in " + absolute.string());
    const fs::path target = fs::read_symlink(next, error);
    if (error) return make_error("cannot read the link " + next.string() + ": " + error.message());
    if (target.is_absolute()) resolved = target.root_path();
    const fs::path target_parts = target.relative_path();
    pending.insert(pending.begin(), target_parts.begin(), target_parts.end());
  }
  return resolved;
}

Result<PinnedFolder> pin_folder(const std::filesystem::path& resolved) {
  if (!resolved.is_absolute()) return make_error("not an absolute path: " + resolved.string());
  FileDescriptor current(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (current.get() < 0) return system_text(errno);
  for (const auto& part : resolved.relative_path()) {
    if (part.empty() || part == ".") continue;
    FileDescriptor next(::openat(current.get(), part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (next.get() < 0) return system_text(errno);
    struct stat info {};
    if (::fstat(next.get(), &info) != 0) return system_text(errno);
    if (S_ISLNK(info.st_mode)) return system_text(ELOOP);
    if (!S_ISDIR(info.st_mode)) return system_text(ENOTDIR);
    current = std::move(next);
  }

  // Each step above was taken inside the folder before it, but a folder
  // already passed can have been moved elsewhere meanwhile; the kernel's own
  // name for the descriptor says where the walk really ended.
  const std::string proc_entry = "/proc/self/fd/" + std::to_string(current.get());
  char real[PATH_MAX + 1];
  const ssize_t length = ::readlink(proc_entry.c_str(), real, sizeof real);
  if (length < 0) return system_text(errno);
  if (static_cast<std::size_t>(length) == sizeof real) return system_text(ENAMETOOLONG);
  if (std::string_view(real, static_cast<std::size_t>(length)) != folder_text(resolved))
    return make_error("the folder is no longer where it was checked");
  return PinnedFolder(std::move(current), resolved);
}

}  // namespace host
