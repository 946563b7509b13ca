/*
 * Passes a failure's text to the reporter in force, one atomic pointer shared by the threads and
 * first set to the standard-error one; fatal() then throws to unwind the thread, while
 * report_fatal() returns.
 */
#include "failure/fatal.hpp"

#include <unistd.h>

#include <atomic>

#include "base/thread_name.hpp"
#include "io/journal_stream.hpp"
#include "io/write_all.hpp"

namespace wakemark {
namespace {

void report_on_standard_error(const std::string& message, const SourcePosition* where) {
  std::string text = "thread '" + std::string(current_thread_display_name()) + "' panicked";
  if (where != nullptr) {
    text += " at " + std::string(where->file) + ":" + std::to_string(where->line) + ":";
  }
  text += "\n" + message + "\n";
  io::prefix_lines(text, io::journal_prefix(STDERR_FILENO, io::JournalPriority::Error));
  (void)io::write_lines(STDERR_FILENO, text);
}

std::atomic<FatalReporter> reporter{&report_on_standard_error};

}  // namespace

void set_fatal_reporter(FatalReporter new_reporter) noexcept {
  reporter.store(new_reporter);
}

void fatal(std::string message, SourcePosition where) {
  // Reporting comes before the throw: the reporter reads the message by reference, and the next
  // line moves that string into the exception.
  reporter.load()(message, &where);
  throw FatalError(std::move(message), where);
}

void report_fatal(const std::string& message, SourcePosition where) noexcept {
  try {
    reporter.load()(message, &where);
  } catch (...) {
    // No memory even for the report: the exit status still tells.
  }
}

}  // namespace wakemark
