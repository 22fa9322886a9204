#include "host/core/files/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "host/core/files/file_descriptor.h"

namespace host {
namespace {

constexpr std::string_view kTemporaryCharacters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kTemporarySuffixLength = 6;
constexpr std::string_view kTemporaryPrefix = ".tmp-";
constexpr std::string_view kHexDigits = "0123456789abcdef";

Error write_failure(const PinnedFolder& folder, std::string_view name, int error_number) {
  return make_error("failed to write " + (folder.path() / name).string() + ": " +
                    std::strerror(error_number));
}

bool is_temporary_suffix(std::string_view suffix) {
  return suffix.size() == kTemporarySuffixLength &&
         std::all_of(suffix.begin(), suffix.end(),
                     [](char c) { return kTemporaryCharacters.find(c) != std::string_view::npos; });
}

// ".tmp-" and the name's hash: the part of a temporary's name that says which
// file it is for. FNV-1a, since a leftover must be recognised by every later
// run of every build.
std::string temporary_prefix_of(std::string_view name) {
  std::uint64_t hash = 14695981039346656037ULL;
  for (const char c : name) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ULL;
  }
  std::string prefix(kTemporaryPrefix);
  for (int shift = 60; shift >= 0; shift -= 4) prefix += kHexDigits[(hash >> shift) & 0xF];
  return prefix + "-";
}

// Deletes the temporary file unless the write got as far as renaming it.
class TemporaryFile {
 public:
  TemporaryFile(const PinnedFolder& folder, std::string name)
      : folder_(folder), name_(std::move(name)) {}
  ~TemporaryFile() {
    if (!kept_) ::unlinkat(folder_.fd(), name_.c_str(), 0);
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  const std::string& name() const { return name_; }
  void keep() { kept_ = true; }

 private:
  const PinnedFolder& folder_;
  std::string name_;
  bool kept_ = false;
};

// Creates a new temporary file for `name` in `folder` with `mode` (which the
// umask then trims); -1 with errno set when that fails.
int create_temporary(const PinnedFolder& folder, std::string_view name, mode_t mode,
                     std::string& created) {
  std::random_device random;
  std::uniform_int_distribution<std::size_t> pick(0, kTemporaryCharacters.size() - 1);
  const std::string prefix = temporary_prefix_of(name);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string suffix(kTemporarySuffixLength, ' ');
    for (char& c : suffix) c = kTemporaryCharacters[pick(random)];
    created = prefix + suffix;
    const int fd = ::openat(folder.fd(), created.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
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

// The permission bits of the regular file at `name` to keep, nothing for a
// name where no file is yet, or the errno that refuses the write.
struct ExistingFile {
  std::optional<mode_t> mode;
  int refusal = 0;
};

ExistingFile look_at_existing(const PinnedFolder& folder, const std::string& name) {
  struct stat info {};
  if (::fstatat(folder.fd(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? ExistingFile{} : ExistingFile{std::nullopt, errno};
  if (S_ISDIR(info.st_mode)) return {std::nullopt, EISDIR};
  // Whatever else stands there (a link swapped in since the check, a pipe)
  // is replaced by a new file; it never leads the write elsewhere.
  if (!S_ISREG(info.st_mode)) return {};
  if ((info.st_mode & 0222) == 0) return {std::nullopt, EACCES};
  if (::faccessat(folder.fd(), name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0)
    return {std::nullopt, errno};
  return {info.st_mode & 07777, 0};
}

}  // namespace

Result<void> rename_in_folder(const PinnedFolder& folder, const std::string& from,
                              const std::string& to) {
  if (::renameat(folder.fd(), from.c_str(), folder.fd(), to.c_str()) != 0)
    return write_failure(folder, to, errno);
  return {};
}

bool is_temporary_of(std::string_view entry, std::string_view name) {
  const std::string prefix = temporary_prefix_of(name);
  if (entry.starts_with(prefix)) return is_temporary_suffix(entry.substr(prefix.size()));
  if (entry.size() != name.size() + 2 + kTemporarySuffixLength) return false;
  if (entry.front() != '.' || entry.substr(1, name.size()) != name || entry[name.size() + 1] != '.')
    return false;
  return is_temporary_suffix(entry.substr(name.size() + 2));
}

void remove_leftover_temporaries(const PinnedFolder& folder, std::string_view name) {
  const int listing = ::openat(folder.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return;
  DIR* entries = ::fdopendir(listing);
  if (entries == nullptr) {
    ::close(listing);
    return;
  }
  std::vector<std::string> leftovers;
  while (const dirent* entry = ::readdir(entries))
    if (is_temporary_of(entry->d_name, name)) leftovers.emplace_back(entry->d_name);
  ::closedir(entries);
  for (const auto& leftover : leftovers) {
    struct stat info {};
    if (::fstatat(folder.fd(), leftover.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(info.st_mode))
      ::unlinkat(folder.fd(), leftover.c_str(), 0);
  }
}

Result<void> replace_file_atomically(const PinnedFolder& folder, std::string_view name,
                                     std::string_view bytes, mode_t new_mode,
                                     const ReplaceFile& replace) {
  const std::string target(name);
  const ExistingFile existing = look_at_existing(folder, target);
  if (existing.refusal != 0) return write_failure(folder, name, existing.refusal);

  // The temporary file lies beside the target, so the rename never crosses
  // file systems and is atomic.
  std::string temporary_name;
  FileDescriptor fd(
      create_temporary(folder, name, existing.mode ? 0600 : new_mode, temporary_name));
  if (fd.get() < 0) return write_failure(folder, name, errno);
  TemporaryFile temporary(folder, temporary_name);

  if (existing.mode && ::fchmod(fd.get(), *existing.mode) != 0)
    return write_failure(folder, name, errno);
  if (!write_all(fd.get(), bytes)) return write_failure(folder, name, errno);
  // The bytes must be on the disk before the rename makes them the file;
  // otherwise a crash could leave an empty file where the old one was.
  if (::fsync(fd.get()) != 0) return write_failure(folder, name, errno);
  if (!fd.close()) return write_failure(folder, name, errno);

  if (auto replaced = replace(folder, temporary.name(), target); !replaced) return replaced;
  temporary.keep();

  // The new name survives a crash only once its folder is flushed; the file
  // is written whatever this answers.
  FileDescriptor folder_fd(::openat(folder.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder_fd.get() >= 0) ::fsync(folder_fd.get());
  return {};
}

}  // namespace host
