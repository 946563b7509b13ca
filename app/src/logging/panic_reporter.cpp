#include "logging/panic_reporter.hpp"

#include <boost/stacktrace.hpp>

#include "fatal.hpp"
#include "logging/log.hpp"
#include "thread_name.hpp"

namespace wakemark::logging {
namespace {

constexpr const char* NO_MESSAGE = "(no message)";

void report_panic(const std::string& message, const SourcePosition* where) {
  // Captured before anything else, so the trace shows the failing thread as it was.
  const boost::stacktrace::stacktrace trace(2, 64);  // without this function and fatal()
  if (!admits(Level::Error)) {
    return;
  }
  std::string text = "thread '" + std::string(current_thread_display_name()) + "' panicked at '" +
                     (message.empty() ? NO_MESSAGE : message) + "'";
  if (where != nullptr) {
    text += ": " + std::string(where->file) + ":" + std::to_string(where->line);
  }
  if (!trace.empty()) {
    text += "\n" + boost::stacktrace::to_string(trace);
    if (text.back() == '\n') {
      text.pop_back();
    }
  }
  emit(Level::Error, "panic", text, where != nullptr ? *where : SourcePosition{});
}

}  // namespace

void install_panic_reporter() {
  set_fatal_reporter(&report_panic);
}

}  // namespace wakemark::logging
