#pragma once

// Fatal failures: reported where they are raised, then unwound to the thread's entry function.
//   if (fd < 0) fatal("cannot open " + path);   // never returns
//   int main() { try { ... } catch (const FatalError&) { return 101; } }

#include <string>

#include "base/source_position.hpp"

namespace wakemark {

inline constexpr int FATAL_EXIT_STATUS = 101;

// Deliberately not a std::exception: handlers for library errors must not swallow it.
class FatalError {
 public:
  FatalError(std::string message, SourcePosition where)
      : message_(std::move(message)), where_(where) {}
  const char* what() const noexcept { return message_.c_str(); }
  const SourcePosition& where() const noexcept { return where_; }

 private:
  std::string message_;
  SourcePosition where_;
};

// How a fatal failure is reported on the failing thread, before it unwinds.
// `where` is null when the position is unknown.
using FatalReporter = void (*)(const std::string& message, const SourcePosition* where);

// Replaces the report on standard error; once installed, it stays for the rest of the process.
void set_fatal_reporter(FatalReporter reporter) noexcept;

// Reports the failure and throws FatalError. Only main and thread entry functions catch it.
[[noreturn]] void fatal(std::string message, SourcePosition where = SourcePosition::current());

// Reports a failure that has already unwound (memory that ran out, caught at an entry
// function) as fatal() would have reported it.
void report_fatal(const std::string& message,
                  SourcePosition where = SourcePosition::current()) noexcept;

}  // namespace wakemark
