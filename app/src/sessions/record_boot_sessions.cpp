#include "sessions/record_boot_sessions.hpp"

namespace wakemark::sessions {

void record_boot_sessions(tracing::Tracer&, std::string) {}

}  // namespace wakemark::sessions
