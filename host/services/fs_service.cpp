#include "host/services/fs_service.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <random>
#include <utility>

#include "host/core/file_descriptor.h"
#include "host/core/json_args.h"
#include "host/core/operation_names.h"
#include "host/core/resolved_path.h"
#include "host/services/service_answers.h"

namespace host {

namespace {

Error write_failure(const std::filesystem::path& path, int error_number) {
  return make_error("failed to write " + path.string() + ": " + std::strerror(error_number));
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// A name that no other file beside `path` has, opened for writing: the
// user's umask applies to a new file, an existing one lends its bits.
Result<std::pair<std::filesystem::path, int>> create_sibling(const std::filesystem::path& path,
                                                             mode_t mode) {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = path;
    candidate.replace_filename("." + path.filename().string() + ".tmp-" +
                               std::to_string(random() % 1000000000u));
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) return std::pair{std::move(candidate), fd};
    if (errno != EEXIST) return write_failure(path, errno);
  }
  return write_failure(path, EEXIST);
}

}  // namespace

Result<void> replace_file_contents(const std::filesystem::path& path, std::string_view contents) {
  mode_t mode = 0666;
  bool keep_bits = false;
  struct stat existing {};
  if (::stat(path.c_str(), &existing) == 0) {
    if (S_ISDIR(existing.st_mode)) return write_failure(path, EISDIR);
    if (S_ISREG(existing.st_mode)) {
      mode = existing.st_mode & 07777;
      keep_bits = true;
    }
  }
  auto created = create_sibling(path, mode);
  if (!created) return created.error();
  const auto& [temporary, raw_fd] = created.value();
  FileDescriptor fd(raw_fd);
  auto fail = [&](int error_number) -> Result<void> {
    fd.close();
    ::unlink(temporary.c_str());
    return write_failure(path, error_number);
  };
  // The umask may have taken bits the old file had.
  if (keep_bits && ::fchmod(fd.get(), mode) != 0) return fail(errno);
  if (!write_all(fd.get(), contents)) return fail(errno);
  if (::fsync(fd.get()) != 0) return fail(errno);
  if (!fd.close()) return fail(errno);
  if (::rename(temporary.c_str(), path.c_str()) != 0) return fail(errno);
  // The new name itself survives a crash only once its folder is flushed;
  // the file is written whatever this answers.
  FileDescriptor folder(::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() >= 0) ::fsync(folder.get());
  return {};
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
  if (!home) return make_error("forbidden path: " + std::string(path));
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
