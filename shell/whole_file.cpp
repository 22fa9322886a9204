/*
 * Reads a file fully through POSIX calls in 16 KiB chunks, retrying reads interrupted by a signal;
 * an empty file yields an empty string.
 */
#include "shell/whole_file.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "shell/file_descriptor.h"

namespace shell {
namespace {

host::Error read_error(const std::filesystem::path& file, int error_number) {
  return host::make_error("failed to read " + file.string() + ": " + std::strerror(error_number));
}

}  // namespace

host::Result<std::string> read_whole_file(const std::filesystem::path& file) {
  FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  // errno is passed on right after the failing call, before anything else can change it.
  if (fd.get() < 0) return read_error(file, errno);

  std::string bytes;
  char buffer[16384];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return read_error(file, errno);
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return bytes;
}

}  // namespace shell
