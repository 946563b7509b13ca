#pragma once

// Decimal digits two at a time from a table: the console writes two 19-digit times and a
// calendar time per span, where the library's general conversion costs several times more.
//   char* end = write_decimal(value, at);        // at least 20 bytes of room
//   write_two_digits(month, at + 5);             // "07"

#include <array>
#include <cstdint>
#include <cstring>

namespace wakemark::span_export {

inline constexpr auto DIGIT_PAIRS = [] {
  std::array<char, 200> pairs{};
  for (std::size_t i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// 0 to 99, as exactly two digits.
inline void write_two_digits(unsigned value, char* at) noexcept { std::memcpy(at, &DIGIT_PAIRS[2 * value], 2); }

// The digits of `value` at `at`, without leading zeros; returns the end. Needs 20 bytes.
inline char* write_decimal(std::uint64_t value, char* at) noexcept {
  char digits[20];
  char* start = digits + sizeof digits;
  while (value >= 100) {
    start -= 2;
    write_two_digits(static_cast<unsigned>(value % 100), start);
    value /= 100;
  }
  if (value >= 10) {
    start -= 2;
    write_two_digits(static_cast<unsigned>(value), start);
  } else {
    *--start = static_cast<char>('0' + value);
  }
  const auto length = static_cast<std::size_t>(digits + sizeof digits - start);
  std::memcpy(at, start, length);
  return at + length;
}

}  // namespace wakemark::span_export
