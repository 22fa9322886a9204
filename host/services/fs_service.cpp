#include "host/services/fs_service.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "host/core/atomic_file.h"
#include "host/core/json_args.h"
#include "host/core/operation_names.h"
#include "host/core/resolved_path.h"
#include "host/services/service_answers.h"

namespace host {

namespace {

Error write_failure(const std::filesystem::path& path, int error_number) {
  return make_error("failed to write " + path.string() + ": " + std::strerror(error_number));
}

}  // namespace

Result<void> replace_file_contents(const std::filesystem::path& path, std::string_view contents) {
  std::optional<mode_t> existing_mode;
  struct stat existing {};
  if (::stat(path.c_str(), &existing) == 0) {
    if (S_ISDIR(existing.st_mode)) return write_failure(path, EISDIR);
    if (S_ISREG(existing.st_mode)) existing_mode = existing.st_mode & 07777;
  }
  return replace_file_atomically(path, contents, existing_mode, 0666);
}

void FsService::allow_path(std::string_view window_label, std::string path) {
  auto window = allowed_paths_.find(window_label);
  if (window == allowed_paths_.end())
    window = allowed_paths_.emplace(std::string(window_label), std::set<std::string, std::less<>>{})
                 .first;
  window->second.insert(std::move(path));
}

Result<std::filesystem::path> FsService::write_target(
    const PermissionHolder& permissions, std::span<const ServiceGrant> grants,
    std::string_view window_label, std::string_view path,
    const Result<std::filesystem::path>& home) const {
  if (const auto window = allowed_paths_.find(window_label);
      window != allowed_paths_.end() && window->second.contains(path)) {
    auto resolved = resolve_links(std::filesystem::path(path));
    if (!resolved)
      return make_error("failed to write " + std::string(path) + ": " + resolved.error().message);
    return resolved;
  }
  if (!home) return make_error("forbidden path: " + json_args::shown_name(path));
  return permissions.check_file_path(grants, path, *home);
}

bool FsService::handle(App& app, ServiceCall& call) {
  if (!call.is(ops::fs::kWriteTextFile)) return false;
  const std::string subject = operation_subject(call);
  auto path = json_args::string(call.args, subject, "path");
  if (!path) return reject_call(call, path.error());
  if (path->size() > kMaxPathBytes)
    return reject_call(call, json_args::invalid(subject, "path", "longer than 4096 bytes"));
  auto contents = json_args::string(call.args, subject, "contents");
  if (!contents) return reject_call(call, contents.error());
  if (contents->size() > kMaxContentBytes)
    return reject_call(call, json_args::invalid(subject, "contents", "larger than 256 MiB"));

  auto target = write_target(app.context().permissions, call.grants, call.window_label, *path,
                             app.paths().home_dir());
  if (!target) return reject_call(call, target.error());
  // A slow disk must not hold up the windows.
  app.spawn([target = std::move(target).value(), contents = std::move(contents).value(),
             responder = call.responder] {
    auto written = replace_file_contents(target, contents);
    if (written)
      responder->resolve(nullptr);
    else
      responder->reject(written.error().message);
  });
  return true;
}

}  // namespace host
