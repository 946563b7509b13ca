#include "io/write_all.hpp"

#include <unistd.h>

#include <cerrno>

namespace wakemark::io {

int write_all(int fd, std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

std::mutex& standard_output_lock() noexcept {
  static std::mutex lock;
  return lock;
}

}  // namespace wakemark::io
