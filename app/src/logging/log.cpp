/*
 * Ends a message with a newline and writes it to standard output under the lock that keeps lines
 * whole.
 */
#include "logging/log.hpp"

#include <unistd.h>

#include "io/write_all.hpp"

namespace wakemark::logging {

bool admits(Level level) noexcept { return level >= Level::Info; }

void emit(Level, std::string_view, std::string message, SourcePosition) {
  message += '\n';
  std::lock_guard lock(io::standard_output_lock());
  (void)io::write_all(STDOUT_FILENO, message);
}

}  // namespace wakemark::logging
