#pragma once
// Replacing a whole file so that a reader, or a crash, sees the old content
// or the new one, never half of it.

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "host/core/result.h"

namespace host {

// Moves the finished temporary file onto the target (tests put a failing one in).
using ReplaceFile =
    std::function<Result<void>(const std::filesystem::path& from, const std::filesystem::path& to)>;

// rename(2), with the error naming the target.
Result<void> rename_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Whether a folder entry is one of the temporary files that
// `replace_file_atomically` makes for `name`: ".<name>." and six letters or digits.
bool is_temporary_of(std::string_view entry, std::string_view name);

// Writes `bytes` to a new temporary file beside `target`, flushes it, renames
// it over `target` (a regular file or a name where nothing is yet) and
// flushes the folder, so the rename survives a crash too. An existing file's
// permission bits, `existing_mode`, are kept exactly whatever the umask; a new
// file is created with `new_mode`, which the umask trims. A failure leaves the
// target as it was and no temporary file; its error is "failed to write
// <target>: <the system's text>".
Result<void> replace_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                                     std::optional<mode_t> existing_mode, mode_t new_mode,
                                     const ReplaceFile& replace = rename_file);

}  // namespace host
