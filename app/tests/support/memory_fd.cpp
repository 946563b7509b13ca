/*
 * Wraps an anonymous memory file and reads it from the start with pread, which leaves the file
 * position alone, so writers carry on where they were.
 */
#include "support/memory_fd.hpp"

#include <sys/mman.h>
#include <unistd.h>

namespace wakemark::testing {

MemoryFd::MemoryFd() : fd_(memfd_create("memory", MFD_CLOEXEC)) {}
MemoryFd::~MemoryFd() {
  close(fd_);
}

std::string MemoryFd::text() const {
  std::string out;
  char buffer[4096];
  off_t offset = 0;
  for (ssize_t n; (n = pread(fd_, buffer, sizeof buffer, offset)) > 0; offset += n) {
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

}  // namespace wakemark::testing
