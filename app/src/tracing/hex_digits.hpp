#pragma once

// Lowercase hex digits of bytes, inlined where ids are written: eight bytes at a time with
// SSE2, four at a time in a word elsewhere.
//   write_hex(id.data(), id.size(), out);   // 2 * size digits at out

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace wakemark::tracing {
namespace hex_detail {

// The eight hex digits of four bytes as one word, the first digit in its lowest byte: four
// bytes at a time, with no table, as ids are written for every exported span.
inline std::uint64_t hex_digits_of_four(const std::uint8_t* bytes) noexcept {
  std::uint64_t spread = 0;  // byte i in bits 16i to 16i+7
  if constexpr (std::endian::native == std::endian::little) {
    std::uint32_t word = 0;
    std::memcpy(&word, bytes, 4);
    spread = word;
    spread = (spread | spread << 16) & 0x0000'FFFF'0000'FFFFULL;
    spread = (spread | spread << 8) & 0x00FF'00FF'00FF'00FFULL;
  } else {
    for (unsigned i = 0; i < 4; ++i) {
      spread |= std::uint64_t{bytes[i]} << (16 * i);
    }
  }
  // Each byte of the word one nibble, the high nibble of a byte first.
  const std::uint64_t nibbles =
      (spread >> 4 & 0x000F'000F'000F'000FULL) | (spread & 0x000F'000F'000F'000FULL) << 8;
  // 10 to 15 carry into bit 4 when 6 is added: those bytes become letters.
  const std::uint64_t letters =
      (nibbles + 0x0606'0606'0606'0606ULL) >> 4 & 0x0101'0101'0101'0101ULL;
  return nibbles + 0x3030'3030'3030'3030ULL + letters * ('a' - '0' - 10);
}

}  // namespace hex_detail

[[gnu::always_inline]] inline void write_hex(const std::uint8_t* bytes, std::size_t size,
                                             char* out) noexcept {
  static constexpr char DIGITS[] = "0123456789abcdef";
  const std::uint8_t* const end = bytes + size;
#if defined(__SSE2__)
  // Eight bytes at a time: their nibbles interleaved, high first, then 0-9 and a-f in lanes.
  for (; end - bytes >= 8; bytes += 8, out += 16) {
    const __m128i low_nibble = _mm_set1_epi8(0x0F);
    const __m128i eight = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes));
    const __m128i nibbles = _mm_unpacklo_epi8(_mm_and_si128(_mm_srli_epi16(eight, 4), low_nibble),
                                              _mm_and_si128(eight, low_nibble));
    const __m128i letters =
        _mm_and_si128(_mm_cmpgt_epi8(nibbles, _mm_set1_epi8(9)), _mm_set1_epi8('a' - '0' - 10));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     _mm_add_epi8(_mm_add_epi8(nibbles, _mm_set1_epi8('0')), letters));
  }
#endif
  for (; end - bytes >= 4; bytes += 4, out += 8) {
    std::uint64_t digits = hex_detail::hex_digits_of_four(bytes);
    if constexpr (std::endian::native == std::endian::big) {
      digits = __builtin_bswap64(digits);
    }
    std::memcpy(out, &digits, 8);
  }
  for (; bytes != end; ++bytes, out += 2) {
    out[0] = DIGITS[*bytes >> 4];
    out[1] = DIGITS[*bytes & 0x0F];
  }
}

}  // namespace wakemark::tracing
