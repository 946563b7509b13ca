#pragma once

// The pass over the login-accounting file inside the run span "wakemark": entries go to the
// session tracker, record errors become "utmp-parse-error" events on the run span. Returns
// once the run span has ended, also when a fatal failure unwinds through it.

#include <string>

#include "tracing/tracer.hpp"

namespace wakemark::sessions {

inline constexpr const char* RUN_SPAN_NAME = "wakemark";
inline constexpr const char* RECORD_ERROR_EVENT = "utmp-parse-error";

void record_boot_sessions(const tracing::Tracer& tracer, std::string utmp_path);

}  // namespace wakemark::sessions
