#pragma once

// Decimal digits for the console's numbers and times.
//   char* end = write_decimal(value, at);        // at least 20 bytes of room
//   write_two_digits(month, at + 5);             // "07"

#include <charconv>
#include <cstdint>

namespace wakemark::span_export {

// The two digits of `value` (below 100) at `at`.
inline void write_two_digits(unsigned value, char* at) noexcept {
  at[0] = static_cast<char>('0' + value / 10);
  at[1] = static_cast<char>('0' + value % 10);
}

// The digits of `value` at `at`, without leading zeros; returns the end. Needs 20 bytes.
inline char* write_decimal(std::uint64_t value, char* at) noexcept {
  return std::to_chars(at, at + 20, value).ptr;
}

}  // namespace wakemark::span_export
