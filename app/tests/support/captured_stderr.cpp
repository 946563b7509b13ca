#include "support/captured_stderr.hpp"

#include <sys/mman.h>
#include <unistd.h>

namespace wakemark::testing {

CapturedStderr::CapturedStderr() : saved_(dup(STDERR_FILENO)), file_(memfd_create("stderr", MFD_CLOEXEC)) {
  dup2(file_, STDERR_FILENO);
}

CapturedStderr::~CapturedStderr() {
  dup2(saved_, STDERR_FILENO);
  close(saved_);
  close(file_);
}

std::string CapturedStderr::text() const {
  std::string out;
  char buffer[4096];
  off_t offset = 0;
  for (ssize_t n; (n = pread(file_, buffer, sizeof buffer, offset)) > 0; offset += n) {
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

}  // namespace wakemark::testing
