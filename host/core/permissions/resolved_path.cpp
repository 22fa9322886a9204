#include "host/core/permissions/resolved_path.h"

#include <deque>
#include <system_error>

namespace host {

namespace {

// The limit Linux itself applies to one lookup.
constexpr int kMaxLinks = 40;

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

}  // namespace host
