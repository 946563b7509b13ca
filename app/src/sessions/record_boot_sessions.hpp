#pragma once

#include <string>

#include "tracing/tracer_provider.hpp"

namespace wakemark::sessions {

// Seam: the pass over the login-accounting file.
void record_boot_sessions(tracing::Tracer& tracer, std::string utmp_path);

}  // namespace wakemark::sessions
