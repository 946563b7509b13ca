#include "io/write_all.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace wakemark::io {
namespace {

// Waits until `fd` takes more bytes; 0, or the errno of the wait. A hung-up or failed descriptor
// ends the wait too: the next write says why.
int wait_until_writable(int fd) noexcept {
  pollfd writable{fd, POLLOUT, 0};
  while (::poll(&writable, 1, -1) < 0) {
    if (errno != EINTR) {
      return errno;
    }
  }
  return 0;
}

}  // namespace

int write_all(int fd, std::string_view bytes, std::size_t* written) noexcept {
  const std::size_t total = bytes.size();
  int error = 0;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n >= 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (errno == EINTR) {
      continue;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if ((error = wait_until_writable(fd)) != 0) {
        break;
      }
      continue;
    }
    error = errno;
    break;
  }
  if (written != nullptr) {
    *written = total - bytes.size();
  }
  return error;
}

std::mutex& standard_output_lock() noexcept {
  static std::mutex lock;
  return lock;
}

}  // namespace wakemark::io
