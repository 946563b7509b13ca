#pragma once

// Redirects standard error into a temporary file for the guard's lifetime.
//   CapturedStderr captured;  ...;  EXPECT_EQ(captured.text(), "...");

#include <string>

#include "support/memory_fd.hpp"

namespace wakemark::testing {

class CapturedStderr {
 public:
  CapturedStderr();
  ~CapturedStderr();
  CapturedStderr(const CapturedStderr&) = delete;
  CapturedStderr& operator=(const CapturedStderr&) = delete;

  // Everything written so far.
  std::string text() const;

 private:
  MemoryFd file_;
  int saved_ = -1;
};

}  // namespace wakemark::testing
