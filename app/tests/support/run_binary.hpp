#pragma once

// Runs a program to completion and captures what it writes.
//   RunResult r = run_binary(wakemark_binary(), {"-n", "x"});   // support/build_paths.hpp
//   EXPECT_THAT(r, ExitedWith(0));   // a failure shows what the program wrote on stderr

#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>

namespace wakemark::testing {

enum class StdoutMode {
  Captured,    // a pipe read to the end
  Closed,      // descriptor 1 closed at start
  BrokenPipe,  // a pipe whose reading end is already closed
  // A pipe whose writing end is in non-blocking mode (as a parent or an event loop may leave
  // it), read 4 KiB every 2 ms.
  SlowNonBlocking,
};

// The test run's settings passed on to every program under test unless the test sets them
// itself: the sanitizers', so that a report there fails the test as it would here, and a
// preloaded library, so that a shim such as the slow thread start (tests/slow_start) holds the
// program's threads too.
inline const char* const INHERITED_VARIABLES[] = {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS",
                                                  "LSAN_OPTIONS", "LD_PRELOAD"};

// Which of the child's streams JOURNAL_STREAM names, as systemd names the journal's.
enum class JournalStream { None, StandardOutput, StandardError };

struct RunOptions {
  // The child's environment, with the inherited variables added.
  std::map<std::string, std::string> environment;
  StdoutMode stdout_mode = StdoutMode::Captured;
  JournalStream journal_stream = JournalStream::None;
  int timeout_seconds = 30;
  // Called, on the thread that runs the program, with all of standard error so far each time
  // more arrives: a test that drives a running program waits on it.
  std::function<void(const std::string& standard_error)> on_standard_error;
};

struct RunResult {
  int status = -1;  // exit status, or 128 + signal
  std::string standard_output;
  std::string standard_error;
};

RunResult run_binary(const std::string& program, const std::vector<std::string>& args,
                     const RunOptions& options = {});

// Shown by failing assertions: the status and the end of standard error.
void PrintTo(const RunResult& result, std::ostream* out);

MATCHER_P(ExitedWith, status, "exited with status " + ::testing::PrintToString(status)) {
  return arg.status == status;
}

}  // namespace wakemark::testing
