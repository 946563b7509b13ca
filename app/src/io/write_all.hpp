#pragma once

#include <cstddef>
#include <mutex>
#include <string_view>

namespace wakemark::io {

// Writes every byte to the descriptor, retrying short writes and EINTR, and waiting while a
// descriptor in non-blocking mode (as a parent or an event loop may leave standard output) has
// no room. Returns 0, or the errno of the write that failed; `written`, when given, is set to the
// bytes that went out either way.
[[nodiscard]] int write_all(int fd, std::string_view bytes, std::size_t* written = nullptr) noexcept;

// Held while a whole diagnostic line or console document goes to standard output, so that
// writers on different threads never interleave within one.
std::mutex& standard_output_lock() noexcept;

}  // namespace wakemark::io
