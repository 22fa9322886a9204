#pragma once
#include <unistd.h>

#include <utility>

namespace host {

// Owns one open file descriptor and closes it when it goes, whichever way the
// work on the file ends.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() { close(); }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
      close();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }

  // Negative when the open failed.
  int get() const { return fd_; }
  // Closes now; the result tells whether the last writes reached the file.
  bool close() {
    if (fd_ < 0) return true;
    const int status = ::close(fd_);
    fd_ = -1;
    return status == 0;
  }

 private:
  int fd_;
};

}  // namespace host
