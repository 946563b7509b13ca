#pragma once

// Runs a program to completion and captures what it writes.
//   RunResult r = run_binary(WAKEMARK_BINARY, {"-n", "x"});
//   EXPECT_EQ(r.status, 0);

#include <map>
#include <string>
#include <vector>

namespace wakemark::testing {

enum class StdoutMode {
  Captured,    // a pipe read to the end
  Closed,      // descriptor 1 closed at start
  BrokenPipe,  // a pipe whose reading end is already closed
};

struct RunOptions {
  std::map<std::string, std::string> environment;  // the whole environment of the child
  StdoutMode stdout_mode = StdoutMode::Captured;
  int timeout_seconds = 30;
};

struct RunResult {
  int status = -1;  // exit status, or 128 + signal
  std::string standard_output;
  std::string standard_error;
};

RunResult run_binary(const std::string& program, const std::vector<std::string>& args,
                     const RunOptions& options = {});

}  // namespace wakemark::testing
