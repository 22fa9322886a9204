#pragma once
// Replacing a whole file so that a reader, or a crash, sees the old content
// or the new one, never half of it. Every step goes through the pinned
// folder of the file (host/core/files/resolved_path.h), so the temporary file, the
// rename and the flush all happen in that one folder, whatever is swapped in
// on its path meanwhile.

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

#include "host/core/files/resolved_path.h"
#include "host/core/result.h"

namespace host {

// Moves the finished temporary file `from` onto `to`, both names in `folder`
// (tests put a failing one in).
using ReplaceFile = std::function<Result<void>(const PinnedFolder& folder, const std::string& from,
                                               const std::string& to)>;

// renameat(2) inside the folder, with the error naming the target.
Result<void> rename_in_folder(const PinnedFolder& folder, const std::string& from,
                              const std::string& to);

// Whether a folder entry is one of the temporary files that
// `replace_file_atomically` makes for `name`: ".tmp-", the sixteen hex digits
// of a fixed hash of `name`, "-" and six letters or digits, 28 bytes that fit
// beside any name. Older versions of the writer named theirs ".<name>." and
// six letters or digits; those match too, so that their leftovers still go.
// The hash ties a temporary to its file: another file's temporaries, and
// another program's ".tmp-..." files, do not match.
bool is_temporary_of(std::string_view entry, std::string_view name);

// Removes the regular files in `folder` that are temporaries of `name`: what
// a crash between creating one and renaming it left behind.
void remove_leftover_temporaries(const PinnedFolder& folder, std::string_view name);

// Writes `bytes` to a new temporary file in `folder`, flushes it, renames it
// over `name` there (a regular file or a name where nothing is yet) and
// flushes the folder, so the rename survives a crash too.
//
// An existing file keeps its permission bits exactly whatever the umask; a
// new file is created with `new_mode`, which the umask trims. A file the
// user may not write is not replaced: one the system would not let this
// process write (access(2) for the effective user), and one with no write
// bit at all, which is how a user marks a file read-only and which even root
// does not replace. A failure leaves the file as it was and no temporary
// file; its error is "failed to write <folder>/<name>: <the system's text>",
// "Permission denied" for a read-only file.
Result<void> replace_file_atomically(const PinnedFolder& folder, std::string_view name,
                                     std::string_view bytes, mode_t new_mode,
                                     const ReplaceFile& replace = rename_in_folder);

}  // namespace host
