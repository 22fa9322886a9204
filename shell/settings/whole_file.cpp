/*
 * Reads a file's bytes into a string through a POSIX descriptor, either with no size bound or, for
 * settings, only from a regular file up to a limit. Both readers open the path and hand the
 * descriptor to one loop that reads until end of file, retries a read interrupted by a signal, and
 * fails once the bytes would pass the limit.
 */
#include "shell/settings/whole_file.h"

#include <cerrno>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/core/files/file_descriptor.h"

namespace shell {
namespace {

host::Error read_error(const std::filesystem::path& file, const std::string& reason) {
  return host::make_error("failed to read " + file.string() + ": " + reason);
}

host::Error read_error(const std::filesystem::path& file, int error_number) {
  return read_error(file, std::strerror(error_number));
}

// Reads to the end of the file, or fails once more than `limit` bytes came.
host::Result<std::string> read_to_end(int fd, const std::filesystem::path& file,
                                      std::size_t limit) {
  std::string bytes;
  char buffer[16384];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return read_error(file, errno);
    }
    if (got == 0) break;
    // Subtracting instead of adding cannot overflow, since bytes.size() never exceeds limit; with
    // limit 65536 and 60000 bytes held, a read of 16384 fails.
    if (static_cast<std::size_t>(got) > limit - bytes.size())
      return read_error(file, "larger than " + std::to_string(limit) + " bytes");
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return bytes;
}

}  // namespace

host::Result<std::string> read_whole_file(const std::filesystem::path& file) {
  host::FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return read_error(file, errno);
  return read_to_end(fd.get(), file, std::numeric_limits<std::size_t>::max());
}

host::Result<std::string> read_regular_file(const std::filesystem::path& file, std::size_t limit) {
  host::FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) return read_error(file, errno);
  struct stat info {};
  // The kind is checked on the opened descriptor, so it is that of the file actually read.
  if (::fstat(fd.get(), &info) != 0) return read_error(file, errno);
  if (!S_ISREG(info.st_mode)) return read_error(file, "not a regular file");
  return read_to_end(fd.get(), file, limit);
}

}  // namespace shell
