#include "host/core/update/tar_gz_unpacker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "host/core/files/file_descriptor.h"

namespace host {

namespace {

constexpr std::size_t kBlock = 512;

std::string errno_text() { return std::strerror(errno); }

// A NUL-terminated (or full-width) text field of a tar header.
std::string_view field(std::string_view header, std::size_t offset, std::size_t size) {
  auto text = header.substr(offset, size);
  auto end = text.find('\0');
  return end == std::string_view::npos ? text : text.substr(0, end);
}

Result<std::uint64_t> octal(std::string_view header, std::size_t offset, std::size_t size) {
  auto text = field(header, offset, size);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.empty()) return make_error("update package: an empty number in a tar header");
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '7') return make_error("update package: a bad number in a tar header");
    if (value > (std::uint64_t{1} << 60)) return make_error("update package: a number too large");
    value = value * 8 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

bool checksum_matches(std::string_view header) {
  auto recorded = octal(header, 148, 8);
  if (!recorded) return false;
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < kBlock; ++i)
    sum += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(header[i]);
  return sum == *recorded;
}

// The entry's path below the target folder, or an error when it would leave it.
Result<std::filesystem::path> safe_relative(std::string_view name) {
  std::filesystem::path path(name);
  if (name.empty() || path.is_absolute())
    return make_error("update package: the entry " + std::string(name) + " is not relative");
  std::filesystem::path clean;
  for (const auto& part : path) {
    if (part == "." || part.empty()) continue;
    if (part == "..")
      return make_error("update package: the entry " + std::string(name) + " leaves its folder");
    clean /= part;
  }
  return clean;
}

Result<void> write_all(int fd, std::string_view bytes, const std::filesystem::path& path) {
  while (!bytes.empty()) {
    auto n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return make_error("update package: cannot write " + path.string() + ": " + errno_text());
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Result<void> make_folders(const std::filesystem::path& into,
                          const std::filesystem::path& relative) {
  std::filesystem::path at = into;
  for (const auto& part : relative) {
    at /= part;
    if (::mkdir(at.c_str(), 0755) == 0) continue;
    struct stat info;
    // An existing folder is fine; anything else in its place (a file, a link) is not.
    if (errno == EEXIST && ::lstat(at.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
    return make_error("update package: cannot make the folder " + at.string());
  }
  return {};
}

// Reads a tar stream piece by piece and writes its entries below `into` as
// they come: a header is gathered whole, then the entry's contents go
// straight to its file, then the padding to the next block is skipped.
class TarUnpacker {
 public:
  TarUnpacker(std::filesystem::path into, std::uint64_t limit)
      : into_(std::move(into)), limit_(limit) {}

  bool ended() const { return stage_ == Stage::Ended; }

  Result<void> feed(std::string_view bytes) {
    while (!bytes.empty() && stage_ != Stage::Ended) {
      if (stage_ == Stage::Header) {
        const std::size_t take = std::min(kBlock - header_.size(), bytes.size());
        header_.append(bytes.substr(0, take));
        bytes.remove_prefix(take);
        if (header_.size() < kBlock) continue;
        auto started = start_entry();
        header_.clear();
        if (!started) return started;
      } else if (stage_ == Stage::Contents) {
        const std::size_t take =
            static_cast<std::size_t>(std::min<std::uint64_t>(contents_left_, bytes.size()));
        if (file_)
          if (auto written = write_all(file_->get(), bytes.substr(0, take), path_); !written)
            return written;
        bytes.remove_prefix(take);
        contents_left_ -= take;
        if (contents_left_ == 0)
          if (auto closed = end_contents(); !closed) return closed;
      } else {  // Stage::Padding
        const std::size_t take =
            static_cast<std::size_t>(std::min<std::uint64_t>(padding_left_, bytes.size()));
        bytes.remove_prefix(take);
        padding_left_ -= take;
        if (padding_left_ == 0) stage_ = Stage::Header;
      }
    }
    return {};
  }

  // After the last inflated piece.
  Result<void> finish() {
    if (stage_ == Stage::Ended) return {};
    if (stage_ == Stage::Header && header_.empty())
      return make_error("update package: the tar archive has no end");
    return make_error("update package: the tar archive is cut short");
  }

 private:
  enum class Stage { Header, Contents, Padding, Ended };

  Result<void> start_entry() {
    const std::string_view header(header_);
    if (header.find_first_not_of('\0') == std::string_view::npos) {
      stage_ = Stage::Ended;  // two zero blocks end the archive; one is enough for us
      return {};
    }
    if (!checksum_matches(header)) return make_error("update package: a damaged tar header");
    auto size = octal(header, 124, 12);
    if (!size) return size.error();
    auto mode = octal(header, 100, 8);
    if (!mode) return mode.error();
    std::string name(field(header, 0, 100));
    if (field(header, 257, 6) == "ustar" || field(header, 257, 6) == "ustar ") {
      auto prefix = field(header, 345, 155);
      if (!prefix.empty()) name = std::string(prefix) + "/" + name;
    }
    const char type = header[156];
    auto relative = safe_relative(name);
    if (!relative) return relative.error();

    // Counted from the header, before a byte of the entry is taken: with the
    // number of entries this bounds all the archive inflates to.
    if (++entries_ > kMaxEntries)
      return make_error("update package: more than " + std::to_string(kMaxEntries) + " entries");
    unpacked_ += *size;
    if (unpacked_ > limit_)
      return make_error("update package: unpacks to more than the size limit");
    contents_left_ = *size;
    padding_left_ = (kBlock - *size % kBlock) % kBlock;
    if (type == '5') {
      if (auto made = make_folders(into_, *relative); !made) return made;
      return skip_contents();
    }
    if (type != '0' && type != '\0')
      return make_error("update package: the entry " + name + " is not a plain file or folder");
    if (relative->empty()) return make_error("update package: a file entry without a name");
    if (auto made = make_folders(into_, relative->parent_path()); !made) return made;

    path_ = into_ / *relative;
    const mode_t permissions = (*mode & 0100) ? 0755 : 0644;
    file_ = std::make_unique<FileDescriptor>(
        ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, permissions));
    if (file_->get() < 0)
      return make_error("update package: cannot create " + path_.string() + ": " + errno_text());
    stage_ = Stage::Contents;
    if (contents_left_ == 0) return end_contents();
    return {};
  }

  // A folder's contents, if a header gives it any, are read past unused.
  Result<void> skip_contents() {
    file_.reset();
    stage_ = Stage::Contents;
    if (contents_left_ == 0) return end_contents();
    return {};
  }

  Result<void> end_contents() {
    if (file_) {
      const bool synced = ::fsync(file_->get()) == 0;
      const bool closed = file_->close();
      file_.reset();
      if (!synced || !closed)
        return make_error("update package: cannot write " + path_.string() + ": " + errno_text());
    }
    stage_ = padding_left_ ? Stage::Padding : Stage::Header;
    return {};
  }

  const std::filesystem::path into_;
  const std::uint64_t limit_;
  Stage stage_ = Stage::Header;
  std::string header_;
  std::uint64_t contents_left_ = 0;
  std::uint64_t padding_left_ = 0;
  std::uint64_t unpacked_ = 0;  // the contents the headers announced so far
  std::size_t entries_ = 0;
  std::filesystem::path path_;
  std::unique_ptr<FileDescriptor> file_;
};

}  // namespace

Result<void> unpack_tar_gz(std::string_view archive, const std::filesystem::path& into,
                           std::uint64_t limit) {
  TarUnpacker tar(into, limit);
  z_stream stream{};
  // 16 + MAX_WBITS: a gzip header and trailer, not a bare zlib stream.
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
    return make_error("update package: cannot start the gzip decoder");
  struct InflateEnd {
    z_stream* stream;
    ~InflateEnd() { inflateEnd(stream); }
  } ends{&stream};
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(archive.data()));
  stream.avail_in = static_cast<uInt>(archive.size());

  // The tar stream is taken one inflated piece at a time, so memory stays at
  // this buffer and the decoder's window whatever the archive inflates to.
  std::array<char, 1 << 16> buffer;
  int status = Z_OK;
  while (status != Z_STREAM_END && !tar.ended()) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
    stream.avail_out = buffer.size();
    status = inflate(&stream, Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END)
      return make_error("update package: not a gzip stream");
    const std::size_t produced = buffer.size() - stream.avail_out;
    if (auto fed = tar.feed(std::string_view(buffer.data(), produced)); !fed) return fed;
    if (status == Z_OK && stream.avail_in == 0 && stream.avail_out != 0 && !tar.ended())
      return make_error("update package: the gzip stream is cut short");
  }
  return tar.finish();
}

}  // namespace host
