#pragma once
// Installing a verified update package on Linux: a gzip-compressed tar of the
// program's folder (the executable and resources/), unpacked beside the
// running folder and swapped in with one rename.
//
// Only plain files and folders are unpacked, each below the target folder;
// links, devices, absolute paths and ".." are refused, and so is an archive
// that unpacks to more than kMaxUnpackedSize bytes.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "host/core/result.h"

namespace host {

inline constexpr std::uint64_t kMaxUnpackedSize = std::uint64_t{1} << 30;

// Unpacks `archive` (.tar.gz bytes) into the existing, empty folder `into`.
Result<void> unpack_tar_gz(std::string_view archive, const std::filesystem::path& into);

// Replaces `program_folder` by the archive's content. The archive must hold
// `executable_name` at its top. The running folder is renamed away only in
// the same step that puts the new one in its place, and is removed once the
// swap has succeeded; on any failure before that the running folder stays
// as it was. A folder whose parent is not writable (installed by the
// system's package manager) is refused with an error that says so.
Result<void> install_program_folder(std::string_view archive,
                                    const std::filesystem::path& program_folder,
                                    std::string_view executable_name);

}  // namespace host
