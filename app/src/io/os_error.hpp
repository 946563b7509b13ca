#pragma once

#include <string>

namespace wakemark::io {

// "Is a directory (os error 21)": the C library's text for errno, thread-safely.
[[nodiscard]] std::string os_error_text(int error_number);

}  // namespace wakemark::io
