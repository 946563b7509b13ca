/*
 * Reads a file through one descriptor that the constructor opens and close() releases. read()
 * makes a single call that moves the file position and leaves retries, EINTR included, to its
 * caller. read_start() loops over pread() with its own offsets, so that position stays put.
 */
#include "history/byte_source.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/escape.hpp"
#include "failure/fatal.hpp"
#include "io/os_error.hpp"

namespace wakemark::history {

FileByteSource::FileByteSource(const std::string& path, std::string_view when_missing)
    : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY)) {
  if (fd_ < 0) {
    // Kept at once: building the text below may change errno.
    const int error = errno;
    std::string text = "could not open the login-accounting file " + quote_text(path) + ": " +
                       io::os_error_text(error);
    if (error == ENOENT && !when_missing.empty()) {
      text += "; " + std::string(when_missing);
    }
    fatal(std::move(text));
  }
}

FileByteSource::~FileByteSource() {
  close();
}

ReadOutcome FileByteSource::read(std::span<std::byte> into) noexcept {
  const ssize_t n = ::read(fd_, into.data(), into.size());
  if (n < 0) {
    return ReadOutcome{0, errno};
  }
  return ReadOutcome{static_cast<std::size_t>(n), 0};
}

std::size_t FileByteSource::read_start(std::span<std::byte> into) noexcept {
  std::size_t done = 0;
  while (done < into.size()) {
    const ssize_t n =
        ::pread(fd_, into.data() + done, into.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  return done;
}

void FileByteSource::close() noexcept {
  if (fd_ >= 0) {
    (void)::close(fd_);
    // Makes a second close, as from the destructor, do nothing.
    fd_ = -1;
  }
}

}  // namespace wakemark::history
