#include "logging/fatal_failure_report.hpp"

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include <boost/stacktrace.hpp>

#include "base/thread_name.hpp"
#include "failure/fatal.hpp"
#include "logging/log.hpp"

namespace wakemark::logging {
namespace {

constexpr const char* NO_MESSAGE = "(no message)";

// One frame, " 3# name at file:line" where it resolves. Where it does not (a stripped binary,
// as a package installs it), the frame names its object and its offset there, which is what
// addr2line -e needs with the object's debug file: " 3# 0x000055A38E7F5176 in
// /usr/bin/wakemark+0x4f176".
std::string frame_text(std::size_t index, const boost::stacktrace::frame& frame) {
  char number[32];
  std::snprintf(number, sizeof number, "%2zu# ", index);
  std::string text = number;
  Dl_info object{};
  if (!frame.name().empty() || dladdr(frame.address(), &object) == 0 ||
      object.dli_fname == nullptr || object.dli_fname[0] == '\0' || object.dli_fbase == nullptr) {
    return text + boost::stacktrace::to_string(frame);
  }
  const auto address = reinterpret_cast<std::uintptr_t>(frame.address());
  const auto base = reinterpret_cast<std::uintptr_t>(object.dli_fbase);
  char where[64];
  std::snprintf(where, sizeof where, "0x%016jX in ", static_cast<std::uintmax_t>(address));
  char offset[32];
  std::snprintf(offset, sizeof offset, "+0x%jx", static_cast<std::uintmax_t>(address - base));
  return text + where + object.dli_fname + offset;
}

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
  for (std::size_t i = 0; i < trace.size(); ++i) {
    text += "\n" + frame_text(i, trace[i]);
  }
  emit(Level::Error, "panic", text, where != nullptr ? *where : SourcePosition{});
}

}  // namespace

void install_fatal_failure_report() {
  set_fatal_reporter(&report_panic);
}

}  // namespace wakemark::logging
