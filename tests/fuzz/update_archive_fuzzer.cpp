// A downloaded update package through the archive reader, which unpacks on
// disk: into <scratch>/into, where <scratch> is a private temporary folder
// made once per process (so that runs side by side never share one),
// emptied before every input and removed at exit. The first input byte
// chooses the form of the rest: even, the .tar.gz bytes as they are; odd, a
// plain tar that is gzipped here first, so that the tar reader sees more
// than the gzip checks let through.
//
// Whatever the archive holds, nothing may appear beside <scratch>/into, and
// below it only plain files and folders, whose bytes, read piece by piece,
// never pass the size limit (a small one here, so that inputs reach it).
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "host/core/update/tar_gz_unpacker.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/tar_gz_writer.h"

namespace {

namespace fs = std::filesystem;

void require(bool holds) {
  if (!holds) std::abort();
}

// Made on first use, removed when the process ends.
const fs::path& scratch_folder() {
  static const test_support::ScratchFolder folder("tovali-update-archive-fuzzer");
  return folder.path();
}

constexpr std::uint64_t kLimit = 64 << 10;

void check_unpacked(const fs::path& root, const fs::path& into) {
  for (const auto& entry : fs::directory_iterator(root)) require(entry.path() == into);
  std::uint64_t bytes = 0;
  for (const auto& entry : fs::recursive_directory_iterator(into)) {
    const auto type = entry.symlink_status().type();
    require(type == fs::file_type::regular || type == fs::file_type::directory);
    if (type == fs::file_type::regular) bytes += fs::file_size(entry.path());
  }
  require(bytes <= kLimit);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string archive = (data[0] & 1) ? test_support::gzip(rest) : std::string(rest);

  const auto& root = scratch_folder();
  const auto into = root / "into";
  fs::remove_all(into);
  require(::mkdir(into.c_str(), 0755) == 0);

  const auto unpacked = host::unpack_tar_gz(archive, into, kLimit);
  require(unpacked.ok() || unpacked.error().message.starts_with("update package: "));
  check_unpacked(root, into);
  return 0;
}
