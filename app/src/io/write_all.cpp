#include "io/write_all.hpp"

#include <poll.h>
#include <unistd.h>

#include <bitset>
#include <cerrno>
#include <mutex>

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

namespace {

// The descriptors whose last write of lines stopped inside a line, guarded by the lock. Only
// the standard streams and the descriptors of tests are ever written this way.
struct LineWriters {
  std::mutex lock;
  std::bitset<1024> cut;
};

LineWriters& line_writers() noexcept {
  static LineWriters writers;
  return writers;
}

}  // namespace

int write_lines(int fd, std::string_view lines, std::size_t* written) noexcept {
  LineWriters& writers = line_writers();
  const bool tracked = fd >= 0 && static_cast<std::size_t>(fd) < writers.cut.size();
  std::lock_guard guard(writers.lock);
  if (tracked && writers.cut[static_cast<std::size_t>(fd)]) [[unlikely]] {
    if (const int error = write_all(fd, "\n"); error != 0) {
      if (written != nullptr) {
        *written = 0;
      }
      return error;
    }
    writers.cut[static_cast<std::size_t>(fd)] = false;
  }
  std::size_t out = 0;
  const int error = write_all(fd, lines, &out);
  if (tracked) {
    writers.cut[static_cast<std::size_t>(fd)] = error != 0 && out != 0 && lines[out - 1] != '\n';
  }
  if (written != nullptr) {
    *written = out;
  }
  return error;
}

}  // namespace wakemark::io
