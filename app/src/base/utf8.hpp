#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace wakemark {

// Whether the bytes are well-formed UTF-8 as Unicode defines it: no overlong forms, no
// surrogate code points, nothing above U+10FFFF.
[[nodiscard]] bool is_valid_utf8(std::span<const std::byte> bytes) noexcept;
[[nodiscard]] bool is_valid_utf8(std::string_view text) noexcept;

// The text with every ill-formed sequence replaced by U+FFFD, for showing bad input to a user.
[[nodiscard]] std::string to_utf8_lossy(std::string_view text);

}  // namespace wakemark
