#pragma once

#include <cstddef>
#include <string_view>

namespace wakemark::io {

// Writes every byte to the descriptor, retrying short writes and EINTR, and waiting while a
// descriptor in non-blocking mode (as a parent or an event loop may leave standard output) has
// no room. Returns 0, or the errno of the write that failed; `written`, when given, is set to the
// bytes that went out either way.
[[nodiscard]] int write_all(int fd, std::string_view bytes,
                            std::size_t* written = nullptr) noexcept;

// Writes whole lines (diagnostic lines, console documents) as write_all does, one writer at a
// time, so that writers on different threads never interleave within a line. Where an earlier
// write of lines to the same descriptor stopped inside a line (a full disk, say), a newline
// goes first: every writer starts on a line of its own, and under the journal a priority prefix
// never stands in the middle of a line. On failure `written` counts only bytes of `lines`.
[[nodiscard]] int write_lines(int fd, std::string_view lines,
                              std::size_t* written = nullptr) noexcept;

}  // namespace wakemark::io
