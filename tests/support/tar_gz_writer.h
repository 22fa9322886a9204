/*
 * Builds a tar archive in memory one entry at a time and gzips it on request. add appends a
 * 512-byte ustar header, then for regular files only the contents padded to 512 bytes. tar closes
 * the archive with two zero blocks, and tar_gz compresses that.
 */
#pragma once
// Writes small .tar.gz archives (ustar headers, gzip) for tests of the
// update installer, including entries that no honest package holds.

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

namespace test_support {

// `plain` in a gzip wrapper (header, deflate stream, trailer).
inline std::string gzip(std::string_view plain) {
  z_stream stream{};
  // Window bits of 16 + MAX_WBITS make zlib write a gzip header and trailer instead of a zlib
  // wrapper.
  if (deflateInit2(&stream, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  // deflateBound sizes the buffer so a single Z_FINISH call fits the whole output, which is then
  // cut to total_out.
  std::string out(deflateBound(&stream, plain.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  stream.avail_in = static_cast<uInt>(plain.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  if (deflate(&stream, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

class TarGzWriter {
 public:
  // type '0' file, '5' folder, '2' symbolic link (to `contents`).
  TarGzWriter& add(std::string_view name, std::string_view contents = "", char type = '0',
                   unsigned mode = 0644) {
    char header[512] = {};
    // Names longer than 100 bytes are cut short; the prefix field stays empty.
    std::memcpy(header, name.data(), std::min<std::size_t>(name.size(), 100));
    std::snprintf(header + 100, 8, "%07o", mode);
    std::snprintf(header + 108, 8, "%07o", 0u);
    std::snprintf(header + 116, 8, "%07o", 0u);
    const std::size_t size = type == '0' ? contents.size() : 0;
    std::snprintf(header + 124, 12, "%011zo", size);
    std::snprintf(header + 136, 12, "%011o", 0u);
    // The checksum is summed with its own field read as eight spaces, then written over them.
    std::memset(header + 148, ' ', 8);
    header[156] = type;
    if (type == '2')
      std::memcpy(header + 157, contents.data(), std::min<std::size_t>(contents.size(), 100));
    std::memcpy(header + 257, "ustar", 6);
    std::memcpy(header + 263, "00", 2);
    unsigned sum = 0;
    for (unsigned char c : header) sum += c;
    std::snprintf(header + 148, 8, "%06o", sum);
    tar_.append(header, sizeof header);
    if (size) {
      tar_.append(contents);
      // Pads to the next multiple of 512: 700 bytes get 324 zeros, 1024 get none.
      tar_.append((512 - size % 512) % 512, '\0');
    }
    return *this;
  }

  std::string tar() const { return tar_ + std::string(1024, '\0'); }

  std::string tar_gz() const { return gzip(tar()); }

 private:
  std::string tar_;
};

}  // namespace test_support
