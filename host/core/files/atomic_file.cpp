#include "host/core/files/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <string>

#include "host/core/files/file_descriptor.h"

namespace host {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTemporaryCharacters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kTemporarySuffixLength = 6;

Error write_failure(const fs::path& target, int error_number) {
  return make_error("failed to write " + target.string() + ": " + std::strerror(error_number));
}

// Deletes the temporary file unless the write got as far as renaming it.
class TemporaryFile {
 public:
  explicit TemporaryFile(fs::path path) : path_(std::move(path)) {}
  ~TemporaryFile() {
    if (!kept_) ::unlink(path_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  const fs::path& path() const { return path_; }
  void keep() { kept_ = true; }

 private:
  fs::path path_;
  bool kept_ = false;
};

// Creates a new temporary file ".<name>.XXXXXX" in `folder` with `mode`
// (which the umask then trims); -1 with errno set when that fails.
int create_temporary(const fs::path& folder, const std::string& name, mode_t mode,
                     fs::path& created) {
  std::random_device random;
  std::uniform_int_distribution<std::size_t> pick(0, kTemporaryCharacters.size() - 1);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string suffix(kTemporarySuffixLength, ' ');
    for (char& c : suffix) c = kTemporaryCharacters[pick(random)];
    created = folder / ("." + name + "." + suffix);
    const int fd =
        ::open(created.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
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

}  // namespace

Result<void> rename_file(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return write_failure(to, errno);
  return {};
}

bool is_temporary_of(std::string_view entry, std::string_view name) {
  if (entry.size() != name.size() + 2 + kTemporarySuffixLength) return false;
  if (entry.front() != '.' || entry.substr(1, name.size()) != name || entry[name.size() + 1] != '.')
    return false;
  const std::string_view suffix = entry.substr(name.size() + 2);
  return std::all_of(suffix.begin(), suffix.end(),
                     [](char c) { return kTemporaryCharacters.find(c) != std::string_view::npos; });
}

Result<void> replace_file_atomically(const fs::path& target, std::string_view bytes,
                                     std::optional<mode_t> existing_mode, mode_t new_mode,
                                     const ReplaceFile& replace) {
  fs::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  // The temporary file lies beside the target, so the rename never crosses
  // file systems and is atomic.
  fs::path temporary_path;
  FileDescriptor fd(create_temporary(folder, target.filename().string(),
                                     existing_mode ? 0600 : new_mode, temporary_path));
  if (fd.get() < 0) return write_failure(target, errno);
  TemporaryFile temporary(temporary_path);

  if (existing_mode && ::fchmod(fd.get(), *existing_mode) != 0) return write_failure(target, errno);
  if (!write_all(fd.get(), bytes)) return write_failure(target, errno);
  // The bytes must be on the disk before the rename makes them the file;
  // otherwise a crash could leave an empty file where the old one was.
  if (::fsync(fd.get()) != 0) return write_failure(target, errno);
  if (!fd.close()) return write_failure(target, errno);

  if (auto replaced = replace(temporary.path(), target); !replaced) return replaced;
  temporary.keep();

  // The new name survives a crash only once its folder is flushed; the file
  // is written whatever this answers.
  FileDescriptor folder_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder_fd.get() >= 0) ::fsync(folder_fd.get());
  return {};
}

}  // namespace host
