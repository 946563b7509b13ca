#include "tracing/error_reporter.hpp"

#include <unistd.h>

#include "io/journal_stream.hpp"
#include "io/write_all.hpp"

namespace wakemark::tracing {
namespace {

void write_line(const char* prefix, const std::string& text) noexcept {
  try {
    // One write call per line, so lines from several threads never mix.
    (void)io::write_lines(
        STDERR_FILENO,
        io::journal_prefix(STDERR_FILENO, io::JournalPriority::Error) + prefix + text + "\n");
  } catch (...) {
    // Out of memory while reporting: nothing sensible is left to do.
  }
}

}  // namespace

void report_trace_error(const std::string& text) noexcept {
  write_line("OpenTelemetry trace error occurred. ", text);
}

void report_trace_error(const TraceError& error) noexcept {
  try {
    report_trace_error(error.text());
  } catch (...) {
  }
}

void report_config_message(const std::string& message) noexcept {
  write_line("OpenTelemetry error occurred. ", message);
}

}  // namespace wakemark::tracing
