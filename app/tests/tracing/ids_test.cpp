/*
 * Checks the hex writer against snprintf over several sizes and many offsets, then the hex form of
 * whole trace and span IDs.
 */
#include "tracing/ids.hpp"

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tracing/hex_digits.hpp"

namespace wakemark::tracing {
namespace {

std::string printf_hex(const std::uint8_t* bytes, std::size_t size) {
  std::string text;
  char pair[3];
  for (std::size_t i = 0; i < size; ++i) {
    std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
    text += pair;
  }
  return text;
}

// Every byte value in every position of a word, and sizes that leave a remainder.
TEST(Ids, HexHasTwoLowercaseDigitsPerByte) {
  std::vector<std::uint8_t> bytes(256 + 16);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // 7 is odd, so the first 256 entries hold each byte value once; i / 256 shifts the last 16 so
    // that they do not repeat the start: entry 0 is 0, entry 256 is 1.
    bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
  }
  for (const std::size_t size :
       {std::size_t{1}, std::size_t{3}, std::size_t{8}, std::size_t{13}, std::size_t{16}}) {
    for (std::size_t at = 0; at + size <= bytes.size(); ++at) {
      // The filler is no hex digit, so a position left unwritten fails the comparison.
      std::string text(2 * size, '?');
      write_hex(bytes.data() + at, size, text.data());
      ASSERT_EQ(text, printf_hex(bytes.data() + at, size)) << "size " << size << " at " << at;
    }
  }
  TraceId trace_id{};
  trace_id[0] = 0xAB;
  trace_id[15] = 0x09;
  EXPECT_EQ(to_hex(trace_id), "ab000000000000000000000000000009");
  EXPECT_EQ(to_hex(SpanId{0xF0, 0, 0, 0, 0, 0, 0, 0x0F}), "f00000000000000f");
}

}  // namespace
}  // namespace wakemark::tracing
