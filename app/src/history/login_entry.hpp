#pragma once

// One decoded login record. Only `kind` and `time` drive the session tracker; the other
// fields are kept as validated, for the kinds that carry them (empty or 0 otherwise). The texts
// view the record's own bytes, so decoding copies none: they stay valid while those bytes do
// (for the reader's entries, until its next call).

#include <chrono>
#include <cstdint>
#include <string_view>

namespace wakemark::history {

// An instant on the UTC time line with the record's microsecond precision; before 1970 is
// negative. Converts exactly to the nanosecond span times.
using Instant = std::chrono::sys_time<std::chrono::microseconds>;

enum class LoginEntryKind {
  Empty,
  RunLevel,
  Boot,
  NewTime,
  OldTime,
  InitProcess,
  LoginProcess,
  UserProcess,
  DeadProcess,
  Accounting,
  Shutdown,
};

struct LoginEntry {
  LoginEntryKind kind = LoginEntryKind::Empty;
  Instant time{};                   // all kinds but Empty and Accounting
  std::int32_t pid = 0;             // InitProcess, LoginProcess, UserProcess, DeadProcess
  std::string_view line;            // UserProcess, DeadProcess
  std::string_view user;            // UserProcess
  std::string_view host;            // UserProcess
  std::string_view kernel_version;  // Boot, RunLevel, Shutdown
  std::int32_t session = 0;         // UserProcess

  friend bool operator==(const LoginEntry&, const LoginEntry&) = default;
};

}  // namespace wakemark::history
