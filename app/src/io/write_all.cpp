#include "io/write_all.hpp"

#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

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

std::string os_error_text(int error_number) {
  return std::system_category().message(error_number) + " (os error " +
         std::to_string(error_number) + ")";
}

}  // namespace wakemark::io
