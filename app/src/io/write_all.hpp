#pragma once

#include <mutex>
#include <string_view>

namespace wakemark::io {

// Writes every byte to the descriptor, retrying short writes and EINTR.
// Returns 0, or the errno of the write that failed.
[[nodiscard]] int write_all(int fd, std::string_view bytes) noexcept;

// Held while a whole diagnostic line or console document goes to standard output, so that
// writers on different threads never interleave within one.
std::mutex& standard_output_lock() noexcept;

}  // namespace wakemark::io
