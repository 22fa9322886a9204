#include "host/core/update/update_install.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

namespace host {

namespace {

constexpr std::size_t kBlock = 512;

std::string errno_text() { return std::strerror(errno); }

Result<std::string> gunzip(std::string_view archive) {
  z_stream stream{};
  // 16 + MAX_WBITS: a gzip header and trailer, not a bare zlib stream.
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
    return make_error("update package: cannot start the gzip decoder");
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(archive.data()));
  stream.avail_in = static_cast<uInt>(archive.size());
  std::string out;
  char buffer[1 << 16];
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    status = inflate(&stream, Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END) {
      inflateEnd(&stream);
      return make_error("update package: not a gzip stream");
    }
    out.append(buffer, sizeof buffer - stream.avail_out);
    if (out.size() > kMaxUnpackedSize + 2 * kBlock) {
      inflateEnd(&stream);
      return make_error("update package: unpacks to more than the size limit");
    }
    if (status == Z_OK && stream.avail_in == 0 && stream.avail_out != 0) {
      inflateEnd(&stream);
      return make_error("update package: the gzip stream is cut short");
    }
  }
  inflateEnd(&stream);
  return out;
}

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

Result<void> write_file(const std::filesystem::path& path, std::string_view contents,
                        std::uint64_t mode) {
  const mode_t permissions = (mode & 0100) ? 0755 : 0644;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, permissions);
  if (fd < 0)
    return make_error("update package: cannot create " + path.string() + ": " + errno_text());
  std::size_t written = 0;
  while (written < contents.size()) {
    auto n = ::write(fd, contents.data() + written, contents.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      auto error = errno_text();
      ::close(fd);
      return make_error("update package: cannot write " + path.string() + ": " + error);
    }
    written += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0)
    return make_error("update package: cannot write " + path.string() + ": " + errno_text());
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

}  // namespace

Result<void> unpack_tar_gz(std::string_view archive, const std::filesystem::path& into) {
  auto tar = gunzip(archive);
  if (!tar) return tar.error();
  std::string_view rest(*tar);
  std::uint64_t unpacked = 0;
  bool ended = false;
  while (rest.size() >= kBlock) {
    const auto header = rest.substr(0, kBlock);
    rest.remove_prefix(kBlock);
    if (header.find_first_not_of('\0') == std::string_view::npos) {
      ended = true;  // two zero blocks end the archive; one is enough for us
      break;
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
    const std::uint64_t padded = (*size + kBlock - 1) / kBlock * kBlock;
    if (padded > rest.size()) return make_error("update package: the tar archive is cut short");
    const auto contents = rest.substr(0, *size);
    rest.remove_prefix(padded);

    auto relative = safe_relative(name);
    if (!relative) return relative.error();
    if (type == '5') {
      if (auto made = make_folders(into, *relative); !made) return made;
      continue;
    }
    if (type != '0' && type != '\0')
      return make_error("update package: the entry " + name + " is not a plain file or folder");
    if (relative->empty()) return make_error("update package: a file entry without a name");
    unpacked += *size;
    if (unpacked > kMaxUnpackedSize)
      return make_error("update package: unpacks to more than the size limit");
    if (auto made = make_folders(into, relative->parent_path()); !made) return made;
    if (auto written = write_file(into / *relative, contents, *mode); !written) return written;
  }
  if (!ended) return make_error("update package: the tar archive has no end");
  return {};
}

Result<void> install_program_folder(std::string_view archive,
                                    const std::filesystem::path& program_folder,
                                    std::string_view executable_name) {
  const auto parent = program_folder.parent_path();
  if (::access(parent.c_str(), W_OK) != 0 || ::access(program_folder.c_str(), W_OK) != 0)
    return make_error("cannot install the update: the program's folder " + program_folder.string() +
                      " is not writable (a program installed by the system's package manager is "
                      "updated through it)");

  std::string pattern = (parent / ("." + program_folder.filename().string() + ".update-XXXXXX"));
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
