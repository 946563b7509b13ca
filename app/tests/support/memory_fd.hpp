#pragma once

// An in-memory file descriptor whose whole content can be read back.

#include <string>

namespace wakemark::testing {

class MemoryFd {
 public:
  MemoryFd();
  ~MemoryFd();
  MemoryFd(const MemoryFd&) = delete;
  MemoryFd& operator=(const MemoryFd&) = delete;

  int fd() const { return fd_; }
  std::string text() const;

 private:
  int fd_;
};

}  // namespace wakemark::testing
