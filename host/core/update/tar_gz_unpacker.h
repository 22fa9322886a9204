#pragma once
// The streaming reader of an update package: a gzip-compressed tar of the
// program's folder (the executable and resources/), inflated piece by piece
// and written below a folder as it comes.
//
// Only plain files and folders are unpacked, each below the target folder;
// links, devices, absolute paths and ".." are refused, and so is an archive
// that unpacks to more than kMaxUnpackedSize bytes or kMaxEntries entries.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "host/core/result.h"

namespace host {

inline constexpr std::uint64_t kMaxUnpackedSize = std::uint64_t{1} << 30;
// Far more than the program's folder holds; with the size limit it bounds
// the headers and padding an archive may inflate to as well.
inline constexpr std::size_t kMaxEntries = 10000;

// Unpacks `archive` (.tar.gz bytes) into the existing, empty folder `into`,
// inflating it piece by piece: each entry is written as its bytes come, and
// the limit is counted from the headers before an entry is written, so
// memory stays small whatever the archive inflates to.
Result<void> unpack_tar_gz(std::string_view archive, const std::filesystem::path& into,
                           std::uint64_t limit = kMaxUnpackedSize);

}  // namespace host
