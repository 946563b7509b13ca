#include "export/console/json_writer.hpp"

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace wakemark::span_export {
namespace {

TEST(JsonWriter, StringsAreEscapedExactly) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "\"plain\""},
      {"a\"b", "\"a\\\"b\""},
      {"a\\b", "\"a\\\\b\""},
      {"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
      {std::string("\0", 1), "\"\\u0000\""},
      {"\x1f", "\"\\u001f\""},
      {"\x7f", "\"\x7f\""},
      {"h\xc3\xa9 \xf0\x9f\x98\x80", "\"h\xc3\xa9 \xf0\x9f\x98\x80\""},
      {"/", "\"/\""},
  };
  for (const auto& [text, escaped] : cases) {
    DocumentBuffer out;
    append_json_string(out, text);
    EXPECT_EQ(out.view(), escaped);
  }
  DocumentBuffer numbers;
  append_json_number(numbers, 1e300);
  numbers += ' ';
  append_json_number(numbers, -0.5);
  numbers += ' ';
  append_json_number(numbers, std::numeric_limits<double>::infinity());
  EXPECT_EQ(numbers.view(), "1e+300 -0.5 null");
}

// Every length of an unsigned 64-bit number, at both ends, against the library's conversion.
TEST(JsonWriter, UnsignedNumbersOfEveryLength) {
  std::vector<std::uint64_t> values{0, 1, std::numeric_limits<std::uint64_t>::max()};
  std::uint64_t power = 1;
  for (int digits = 1; digits < 20; ++digits) {
    power *= 10;
    values.insert(values.end(), {power - 1, power, power + 1});
  }
  // Nineteen digits, every time since 2001 in nanoseconds, with digits of every kind.
  std::mt19937_64 random(3);
  for (int i = 0; i < 20000; ++i) {
    values.push_back(1'000'000'000'000'000'000ULL + random() % 9'000'000'000'000'000'000ULL);
  }
  for (const std::uint64_t value : values) {
    DocumentBuffer out;
    out += '[';
    append_json_number(out, value);
    out += ']';
    EXPECT_EQ(out.view(), "[" + std::to_string(value) + "]");
  }
}

}  // namespace
}  // namespace wakemark::span_export
