#pragma once

// Decimal digits eight at a time in a word, or two at a time from a table: the console writes
// two 19-digit times and a calendar time per span, where the library's general conversion
// costs several times more.
//   char* end = write_decimal(value, at);        // at least 20 bytes of room
//   write_two_digits(month, at + 5);             // "07"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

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
inline void write_two_digits(unsigned value, char* at) noexcept {
  std::memcpy(at, &DIGIT_PAIRS[2 * value], 2);
}

static_assert(std::endian::native == std::endian::little,
              "digits are built in words read little-endian");

// 0 to 99,999,999 as eight ASCII digits in one word, the first digit in its lowest byte: the
// halves, pairs and digits are split in lanes of the word, all at once.
inline std::uint64_t eight_digits_word(std::uint32_t value) noexcept {
  // Two four-digit halves in 32-bit lanes, the first half in the low lane.
  const std::uint64_t halves = value / 10'000 | std::uint64_t{value % 10'000} << 32;
  // n * 10486 >> 20 is n / 100 for n below 10,000; then the pairs in 16-bit lanes.
  const std::uint64_t hundreds = (halves * 10'486) >> 20 & 0x0000'007F'0000'007FULL;
  const std::uint64_t pairs = hundreds | (halves - hundreds * 100) << 16;
  // n * 103 >> 10 is n / 10 for n below 100; then the digits in bytes.
  const std::uint64_t tens = (pairs * 103) >> 10 & 0x000F'000F'000F'000FULL;
  const std::uint64_t digits = tens | (pairs - tens * 10) << 8;
  return digits + 0x3030'3030'3030'3030ULL;
}

inline void write_eight_digits(std::uint32_t value, char* at) noexcept {
  const std::uint64_t word = eight_digits_word(value);
  std::memcpy(at, &word, 8);
}

// Two numbers below 100,000,000 as eight digits each, at `first_at` and `second_at`. With SSE2
// both go through the same lanes at once: their four quarters, then eight pairs, then sixteen
// digits, each step a division by a constant as a multiplication in every lane.
inline void write_two_groups_of_eight(std::uint32_t first, char* first_at, std::uint32_t second,
                                      char* second_at) noexcept {
#if defined(__SSE2__) && defined(__x86_64__)
  // Quarters of four digits in 16-bit lanes, in the order they are written.
  const std::uint64_t quarters =
      std::uint64_t{first / 10'000} | std::uint64_t{first % 10'000} << 16 |
      std::uint64_t{second / 10'000} << 32 | std::uint64_t{second % 10'000} << 48;
  const __m128i four = _mm_cvtsi64_si128(static_cast<long long>(quarters));
  // n * 5243 >> 19 is n / 100 for n below 10,000.
  const __m128i hundreds = _mm_srli_epi16(_mm_mulhi_epu16(four, _mm_set1_epi16(5243)), 3);
  const __m128i pairs = _mm_unpacklo_epi16(
      hundreds, _mm_sub_epi16(four, _mm_mullo_epi16(hundreds, _mm_set1_epi16(100))));
  // n * 6554 >> 16 is n / 10 for n below 100; the tens go in the low byte, written first.
  const __m128i tens = _mm_mulhi_epu16(pairs, _mm_set1_epi16(6554));
  const __m128i ones = _mm_sub_epi16(pairs, _mm_mullo_epi16(tens, _mm_set1_epi16(10)));
  const __m128i digits =
      _mm_add_epi8(_mm_or_si128(tens, _mm_slli_epi16(ones, 8)), _mm_set1_epi8('0'));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(first_at), digits);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(second_at), _mm_unpackhi_epi64(digits, digits));
#else
  write_eight_digits(first, first_at);
  write_eight_digits(second, second_at);
#endif
}

// How many digits `value` has without leading zeros: 1 to 20.
inline unsigned decimal_length(std::uint64_t value) noexcept {
  static constexpr auto POWERS = [] {
    std::array<std::uint64_t, 20> powers{};
    std::uint64_t power = 1;
    for (std::uint64_t& entry : powers) {
      entry = power;
      power *= 10;
    }
    return powers;
  }();
  // 1233 / 4096 is just above log10(2): the estimate is the length or one short of it. Zero
  // counts as one, which has the same length and no power of ten between them.
  const std::uint64_t nonzero = value | 1;
  const auto estimate = static_cast<unsigned>(std::bit_width(nonzero) * 1233 >> 12);
  return estimate + (nonzero >= POWERS[estimate] ? 1 : 0);
}

// The digits of `value` at `at`, without leading zeros, given their number; returns the end.
// Needs 20 bytes: with fewer than eight digits it writes past the end within them.
inline char* write_decimal(std::uint64_t value, unsigned length, char* at) noexcept {
  constexpr std::uint64_t EIGHT = 100'000'000;
  char* const end = at + length;
  // The leading one to eight digits go first, as a word of eight with its zeros shifted out;
  // the whole groups of eight after them overwrite what it wrote past them.
  const auto write_leading = [at](std::uint64_t leading, unsigned count) {
    const std::uint64_t word =
        eight_digits_word(static_cast<std::uint32_t>(leading)) >> (8 * (8 - count));
    std::memcpy(at, &word, 8);
  };
  if (length == 19) {
    // Every instant from 2001 to 2286 in nanoseconds: ten digits of seconds and nine of the
    // fraction, two groups of eight where the general split makes three.
    const std::uint64_t seconds = value / 1'000'000'000;
    const auto fraction = static_cast<std::uint32_t>(value - seconds * 1'000'000'000);
    write_two_digits(static_cast<unsigned>(seconds / EIGHT), at);
    at[10] = static_cast<char>('0' + fraction / EIGHT);
    write_two_groups_of_eight(static_cast<std::uint32_t>(seconds % EIGHT), at + 2, fraction % EIGHT,
                              at + 11);
  } else if (length <= 8) {
    write_leading(value, length);
  } else if (length <= 16) {
    write_leading(value / EIGHT, length - 8);
    write_eight_digits(static_cast<std::uint32_t>(value % EIGHT), end - 8);
  } else {
    const std::uint64_t high = value / EIGHT;
    write_leading(high / EIGHT, length - 16);
    write_eight_digits(static_cast<std::uint32_t>(high % EIGHT), end - 16);
    write_eight_digits(static_cast<std::uint32_t>(value % EIGHT), end - 8);
  }
  return end;
}

inline char* write_decimal(std::uint64_t value, char* at) noexcept {
  return write_decimal(value, decimal_length(value), at);
}

}  // namespace wakemark::span_export
