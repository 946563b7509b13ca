#include "support/fifo.hpp"

#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace wakemark::testing {

int open_fifo_for_writing(const std::string& path) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    // Without a reader, a non-blocking open fails (ENXIO) rather than waiting for ever.
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      ::fcntl(fd, F_SETFL, 0);
      return fd;
    }
    if (errno != ENXIO || std::chrono::steady_clock::now() > deadline) {
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace wakemark::testing
