#include "host/core/update/update_install.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "host/core/files/file_descriptor.h"

namespace host {

namespace {

constexpr std::size_t kBlock = 512;

std::string errno_text() { return std::strerror(errno); }

// A NUL-terminated (or full-width) text field of a tar header.
std::string_view field(std::string_view header, std::size_t offset, std::size_t size) {
  auto text = header.substr(offset, size);
  auto end = text.find('\0');
  return end == std::string_view::npos ? text : text.substr(0, end);
}

Result<std::uint64_t> octal(std::string_view header, std::size_t offset, std::size_t size) {
  auto text = field(header, offset, size);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.empty()) return make_error("update package: an empty number in a tar header");
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '7') return make_error("update package: a bad number in a tar header");
    if (value > (std::uint64_t{1} << 60)) return make_error("update package: a number too large");
    value = value * 8 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

bool checksum_matches(std::string_view header) {
  auto recorded = octal(header, 148, 8);
  if (!recorded) return false;
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < kBlock; ++i)
    sum += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(header[i]);
  return sum == *recorded;
}

// The entry's path below the target folder, or an error when it would leave it.
Result<std::filesystem::path> safe_relative(std::string_view name) {
  std::filesystem::path path(name);
  if (name.empty() || path.is_absolute())
    return make_error("update package: the entry " + std::string(name) + " is not relative");
  std::filesystem::path clean;
  for (const auto& part : path) {
    if (part == "." || part.empty()) continue;
    if (part == "..")
      return make_error("update package: the entry " + std::string(name) + " leaves its folder");
    clean /= part;
  }
  return clean;
}

Result<void> write_all(int fd, std::string_view bytes, const std::filesystem::path& path) {
  while (!bytes.empty()) {
    auto n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return make_error("update package: cannot write " + path.string() + ": " + errno_text());
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Result<void> make_folders(const std::filesystem::path& into,
                          const std::filesystem::path& relative) {
  std::filesystem::path at = into;
  for (const auto& part : relative) {
    at /= part;
    if (::mkdir(at.c_str(), 0755) == 0) continue;
    struct stat info;
    // An existing folder is fine; anything else in its place (a file, a link) is not.
    if (errno == EEXIST && ::lstat(at.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
    return make_error("update package: cannot make the folder " + at.string());
  }
  return {};
}

// RENAME_EXCHANGE swaps two paths in one step; not every file system has it.
bool exchange(const std::filesystem::path& a, const std::filesystem::path& b) {
  return ::syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

void remove_quietly(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

// Reads a tar stream piece by piece and writes its entries below `into` as
// they come: a header is gathered whole, then the entry's contents go
// straight to its file, then the padding to the next block is skipped.
class TarUnpacker {
 public:
  TarUnpacker(std::filesystem::path into, std::uint64_t limit)
      : into_(std::move(into)), limit_(limit) {}

  bool ended() const { return stage_ == Stage::Ended; }

  Result<void> feed(std::string_view bytes) {
    while (!bytes.empty() && stage_ != Stage::Ended) {
      if (stage_ == Stage::Header) {
        const std::size_t take = std::min(kBlock - header_.size(), bytes.size());
        header_.append(bytes.substr(0, take));
        bytes.remove_prefix(take);
        if (header_.size() < kBlock) continue;
        auto started = start_entry();
        header_.clear();
        if (!started) return started;
      } else if (stage_ == Stage::Contents) {
        const std::size_t take =
            static_cast<std::size_t>(std::min<std::uint64_t>(contents_left_, bytes.size()));
        if (file_)
          if (auto written = write_all(file_->get(), bytes.substr(0, take), path_); !written)
            return written;
        bytes.remove_prefix(take);
        contents_left_ -= take;
        if (contents_left_ == 0)
          if (auto closed = end_contents(); !closed) return closed;
      } else {  // Stage::Padding
        const std::size_t take =
            static_cast<std::size_t>(std::min<std::uint64_t>(padding_left_, bytes.size()));
        bytes.remove_prefix(take);
        padding_left_ -= take;
        if (padding_left_ == 0) stage_ = Stage::Header;
      }
    }
    return {};
  }

  // After the last inflated piece.
  Result<void> finish() {
    if (stage_ == Stage::Ended) return {};
    if (stage_ == Stage::Header && header_.empty())
      return make_error("update package: the tar archive has no end");
    return make_error("update package: the tar archive is cut short");
  }

 private:
  enum class Stage { Header, Contents, Padding, Ended };

  Result<void> start_entry() {
    const std::string_view header(header_);
    if (header.find_first_not_of('\0') == std::string_view::npos) {
      stage_ = Stage::Ended;  // two zero blocks end the archive; one is enough for us
      return {};
    }
    if (!checksum_matches(header)) return make_error("update package: a damaged tar header");
    auto size = octal(header, 124, 12);
    if (!size) return size.error();
    auto mode = octal(header, 100, 8);
    if (!mode) return mode.error();
    std::string name(field(header, 0, 100));
    if (field(header, 257, 6) == "ustar" || field(header, 257, 6) == "ustar ") {
      auto prefix = field(header, 345, 155);
      if (!prefix.empty()) name = std::string(prefix) + "/" + name;
    }
    const char type = header[156];
    auto relative = safe_relative(name);
    if (!relative) return relative.error();

    // Counted from the header, before a byte of the entry is taken: with the
    // number of entries this bounds all the archive inflates to.
    if (++entries_ > kMaxEntries)
      return make_error("update package: more than " + std::to_string(kMaxEntries) + " entries");
    unpacked_ += *size;
    if (unpacked_ > limit_)
      return make_error("update package: unpacks to more than the size limit");
    contents_left_ = *size;
    padding_left_ = (kBlock - *size % kBlock) % kBlock;
    if (type == '5') {
      if (auto made = make_folders(into_, *relative); !made) return made;
      return skip_contents();
    }
    if (type != '0' && type != '\0')
      return make_error("update package: the entry " + name + " is not a plain file or folder");
    if (relative->empty()) return make_error("update package: a file entry without a name");
    if (auto made = make_folders(into_, relative->parent_path()); !made) return made;

    path_ = into_ / *relative;
    const mode_t permissions = (*mode & 0100) ? 0755 : 0644;
    file_ = std::make_unique<FileDescriptor>(
        ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, permissions));
    if (file_->get() < 0)
      return make_error("update package: cannot create " + path_.string() + ": " + errno_text());
    stage_ = Stage::Contents;
    if (contents_left_ == 0) return end_contents();
    return {};
  }

  // A folder's contents, if a header gives it any, are read past unused.
  Result<void> skip_contents() {
    file_.reset();
    stage_ = Stage::Contents;
    if (contents_left_ == 0) return end_contents();
    return {};
  }

  Result<void> end_contents() {
    if (file_) {
      const bool synced = ::fsync(file_->get()) == 0;
      const bool closed = file_->close();
      file_.reset();
      if (!synced || !closed)
        return make_error("update package: cannot write " + path_.string() + ": " + errno_text());
    }
    stage_ = padding_left_ ? Stage::Padding : Stage::Header;
    return {};
  }

  const std::filesystem::path into_;
  const std::uint64_t limit_;
  Stage stage_ = Stage::Header;
  std::string header_;
  std::uint64_t contents_left_ = 0;
  std::uint64_t padding_left_ = 0;
  std::uint64_t unpacked_ = 0;  // the contents the headers announced so far
  std::size_t entries_ = 0;
  std::filesystem::path path_;
  std::unique_ptr<FileDescriptor> file_;
};

}  // namespace

Result<void> unpack_tar_gz(std::string_view archive, const std::filesystem::path& into,
                           std::uint64_t limit) {
  TarUnpacker tar(into, limit);
  z_stream stream{};
  // 16 + MAX_WBITS: a gzip header and trailer, not a bare zlib stream.
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
    return make_error("update package: cannot start the gzip decoder");
  struct InflateEnd {
    z_stream* stream;
    ~InflateEnd() { inflateEnd(stream); }
  } ends{&stream};
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(archive.data()));
  stream.avail_in = static_cast<uInt>(archive.size());

  // The tar stream is taken one inflated piece at a time, so memory stays at
  // this buffer and the decoder's window whatever the archive inflates to.
  std::array<char, 1 << 16> buffer;
  int status = Z_OK;
  while (status != Z_STREAM_END && !tar.ended()) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
    stream.avail_out = buffer.size();
    status = inflate(&stream, Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END)
      return make_error("update package: not a gzip stream");
    const std::size_t produced = buffer.size() - stream.avail_out;
    if (auto fed = tar.feed(std::string_view(buffer.data(), produced)); !fed) return fed;
    if (status == Z_OK && stream.avail_in == 0 && stream.avail_out != 0 && !tar.ended())
      return make_error("update package: the gzip stream is cut short");
  }
  return tar.finish();
}

bool is_package_managed(const std::filesystem::path& program_folder) {
  struct stat info;
  return ::lstat((program_folder / kPackageManagedMarker).c_str(), &info) == 0;
}

namespace {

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
