#pragma once

// An unsigned decimal number as the whole text: digits only, no sign, no blanks, no overflow.
//   parse_decimal<std::uint32_t>("128");   // 128
//   parse_decimal<std::uint32_t>(" 1");    // nullopt

#include <charconv>
#include <optional>
#include <string_view>
#include <system_error>

namespace wakemark {

template <typename Unsigned>
[[nodiscard]] std::optional<Unsigned> parse_decimal(std::string_view text) noexcept {
  Unsigned value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end) {
    return std::nullopt;
  }
  return value;
}

}  // namespace wakemark
