/*
 * Points descriptor 2 at an in-memory file and puts the saved original back on destruction.
 */
#include "support/captured_stderr.hpp"

#include <unistd.h>

namespace wakemark::testing {

CapturedStderr::CapturedStderr() : saved_(dup(STDERR_FILENO)) {
  dup2(file_.fd(), STDERR_FILENO);
}

CapturedStderr::~CapturedStderr() {
  dup2(saved_, STDERR_FILENO);
  close(saved_);
}

std::string CapturedStderr::text() const {
  return file_.text();
}

}  // namespace wakemark::testing
