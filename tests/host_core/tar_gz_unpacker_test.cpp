// The update package's streaming reader: entries written as they inflate,
// the size and entry limits counted before a byte of an entry is written.

#include "host/core/update/tar_gz_unpacker.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/file_bytes.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/tar_gz_writer.h"

namespace {

namespace fs = std::filesystem;
using test_support::read_text;
using test_support::TarGzWriter;

// Unpacking works one inflated piece at a time, so entries that span many
// pieces must come out whole, and the limit must stop an archive before the
// entry that would pass it is written.
TEST(TarGzUnpacker, UnpackingCountsTheLimitAsItInflates) {
  test_support::ScratchFolder scratch_folder{"tovali-unpack"};
  const fs::path& scratch = scratch_folder.path();
  constexpr std::uint64_t kLimit = 1 << 20;
  std::string large;  // spans many of the decoder's pieces, with no repeats to squeeze
  for (std::uint32_t n = 0; large.size() < 300'000; n = n * 1103515245u + 12345u)
    large.push_back(static_cast<char>(n >> 24));
  const std::string kilobytes_600(600 << 10, 'a');

  struct Case {
    const char* what;
    std::string archive;
    const char* error;                     // null: unpacked
    std::vector<const char*> not_written;  // entries the refusal came before
  };
  TarGzWriter many_folders;
  // The top folder named again and again: headers that make nothing.
  for (std::size_t n = 0; n <= host::kMaxEntries; ++n) many_folders.add("./", "", '5', 0755);
  const Case cases[] = {
      {"a large entry and a small one",
       TarGzWriter().add("big.bin", large).add("small.txt", "after").tar_gz(),
       nullptr,
       {}},
      {"exactly the limit",
       TarGzWriter().add("full.bin", std::string(kLimit, 'z')).tar_gz(),
       nullptr,
       {}},
      {"one byte past the limit",
       TarGzWriter().add("over.bin", std::string(kLimit + 1, 'z')).tar_gz(),
       "update package: unpacks to more than the size limit",
       {"over.bin"}},
      {"two entries that pass it together",
       TarGzWriter().add("one.bin", kilobytes_600).add("two.bin", kilobytes_600).tar_gz(),
       "update package: unpacks to more than the size limit",
       {"two.bin"}},
      {"headers without end", many_folders.tar_gz(), "update package: more than 10000 entries", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path into = scratch / "into";
    fs::remove_all(into);
    fs::create_directory(into);
    auto unpacked = host::unpack_tar_gz(c.archive, into, kLimit);
    if (!c.error) {
      ASSERT_TRUE(unpacked.ok()) << unpacked.error().message;
    } else {
      ASSERT_FALSE(unpacked.ok());
      EXPECT_EQ(unpacked.error().message, c.error);
    }
    for (const char* name : c.not_written) EXPECT_FALSE(fs::exists(into / name)) << name;
  }
  // The first case's entries, byte for byte.
  const fs::path into = scratch / "into";
  fs::remove_all(into);
  fs::create_directory(into);
  ASSERT_TRUE(host::unpack_tar_gz(cases[0].archive, into, kLimit).ok());
  EXPECT_EQ(read_text(into / "big.bin"), large);
  EXPECT_EQ(read_text(into / "small.txt"), "after");
}

}  // namespace
