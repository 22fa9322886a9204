#pragma once
#include <filesystem>
#include <string>

#include "host/core/result.h"

namespace shell {

// The file's bytes. The error reads "failed to read <path>: <the system's
// message>", for instance "failed to read /x/click-0.wav: No such file or
// directory".
host::Result<std::string> read_whole_file(const std::filesystem::path& file);

}  // namespace shell
