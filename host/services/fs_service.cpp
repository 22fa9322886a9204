/*
 * Decides where a page's text write may go and performs it by replacing the file atomically.
 * handle checks the arguments, asks write_target for the resolved path, then pins its parent
 * folder with pin_destination on the main thread. Only after that does it hand the pinned
 * destination and the contents to a spawned task that writes and answers. allow_path fills the
 * per-window set that write_target consults before the permission check, and replace_file_contents
 * chains resolve, pin and write for callers outside the service.
 */
#include "host/services/fs_service.h"

#include <limits.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "host/core/files/atomic_file.h"
#include "host/core/json_args.h"
#include "host/core/permissions/operation_names.h"
#include "host/services/service_answers.h"

namespace host {

namespace {

Error write_failure(const std::filesystem::path& path, const std::string& reason) {
  return make_error("failed to write " + path.string() + ": " + reason);
}

// Told before the check, which would otherwise only see a path it cannot
// look at and refuse it as forbidden.
bool has_overlong_name(std::string_view path) {
  // Measures each '/'-separated component, including the empty ones before a leading slash or
  // after a trailing one. Looping while start <= size measures the last component even without a
  // closing '/'. Example: "a/" checks "a" (0 to 1), then "" with start 2 equal to the size, and
  // stops at start 3.
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    // NAME_MAX comes from limits.h and counts bytes, not characters.
    if (end - start > NAME_MAX) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

Result<WriteDestination> pin_destination(const std::filesystem::path& resolved) {
  auto folder = pin_folder(resolved.parent_path());
  // The error names the resolved path, not the text the page sent.
  if (!folder) return write_failure(resolved, folder.error().message);
  // The folder stays pinned as long as any copy of the destination lives, which includes the copy
  // in the spawned writing task.
  return WriteDestination{std::make_shared<const PinnedFolder>(std::move(folder).value()),
                          resolved.filename().string()};
}

Result<void> write_destination(const WriteDestination& destination, std::string_view contents) {
  return replace_file_atomically(*destination.folder, destination.name, contents, 0666);
}

Result<void> replace_file_contents(const std::filesystem::path& path, std::string_view contents) {
  // Resolving links first makes the pinned folder the real parent, not a link to it.
  auto resolved = resolve_links(path);
  if (!resolved) return write_failure(path, resolved.error().message);
  auto destination = pin_destination(*resolved);
  if (!destination) return destination.error();
  return write_destination(*destination, contents);
}

void FsService::allow_path(std::string_view window_label, std::string path) {
  auto window = allowed_paths_.find(window_label);
  // The first grant for a window creates its set; the label is copied because the map owns its
  // keys.
  if (window == allowed_paths_.end())
    window = allowed_paths_.emplace(std::string(window_label), std::set<std::string, std::less<>>{})
                 .first;
  window->second.insert(std::move(path));
}

Result<std::filesystem::path> FsService::write_target(
    const PermissionHolder& permissions, std::span<const ServiceGrant> grants,
    std::string_view window_label, std::string_view path,
    const Result<std::filesystem::path>& home) const {
  if (has_overlong_name(path))
    return write_failure(std::filesystem::path(path), std::strerror(ENAMETOOLONG));
  // A grant matches only the exact text the dialog answered, so "a//b" or another spelling of a
  // granted path goes on to the permission check.
  if (const auto window = allowed_paths_.find(window_label);
      window != allowed_paths_.end() && window->second.contains(path)) {
    // A granted path is still resolved, so a link placed at it is followed to its target, with no
    // home check on where that lies.
    auto resolved = resolve_links(std::filesystem::path(path));
    if (!resolved) return write_failure(std::filesystem::path(path), resolved.error().message);
    return resolved;
  }
  // Without a home folder only granted paths can be written, and the refusal reads like any other
  // forbidden path.
  if (!home) return make_error("forbidden path: " + json_args::shown_name(path));
  return permissions.check_file_path(grants, path, *home);
}

bool FsService::handle(App& app, ServiceCall& call) {
  if (!call.is(ops::fs::kWriteTextFile)) return false;
  const std::string subject = operation_subject(call);
  auto path = json_args::string(call.args, subject, "path");
  if (!path) return reject_call(call, path.error());
  // The path limit is checked before the contents are even read from the arguments.
  if (path->size() > kMaxPathBytes)
    return reject_call(call, json_args::invalid(subject, "path", "longer than 4096 bytes"));
  auto contents = json_args::string(call.args, subject, "contents");
  if (!contents) return reject_call(call, contents.error());
  if (contents->size() > kMaxContentBytes)
    return reject_call(call, json_args::invalid(subject, "contents", "larger than 32 MiB"));

  // home_dir's error is passed as it is; write_target turns it into a refusal only after the
  // granted paths have been tried.
  auto target = write_target(app.context().permissions, call.grants, call.window_label, *path,
                             app.paths().home_dir());
  if (!target) return reject_call(call, target.error());
  // Pinned right after the check, before anything can move on the path.
  auto destination = pin_destination(*target);
  if (!destination) return reject_call(call, destination.error());
  // A slow disk must not hold up the windows.
  app.spawn([destination = std::move(destination).value(), contents = std::move(contents).value(),
             responder = call.responder] {
    // Runs on the worker. The responder was copied into the task, so the answer arrives after
    // handle has already returned.
    auto written = write_destination(destination, contents);
    if (written)
      responder->resolve(nullptr);
    else
      responder->reject(written.error().message);
  });
  // true at once: the call is answered later by the task.
  return true;
}

}  // namespace host
