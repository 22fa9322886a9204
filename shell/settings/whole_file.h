#pragma once
#include <cstddef>
#include <filesystem>
#include <string>

#include "host/core/result.h"

namespace shell {

// The file's bytes. The error reads "failed to read <path>: <the system's
// message>", for instance "failed to read /x/click-0.wav: No such file or
// directory".
host::Result<std::string> read_whole_file(const std::filesystem::path& file);

// The bytes of a regular file of at most `limit` bytes. Anything else fails
// without waiting: the path is opened without blocking (a named pipe with no
// writer answers at once) and its kind is checked on the open file, so a
// directory, a device such as /dev/zero (also through a link) or a pipe is
// refused before anything is read, and a file that grows past `limit` stops
// the read there.
host::Result<std::string> read_regular_file(const std::filesystem::path& file, std::size_t limit);

}  // namespace shell
