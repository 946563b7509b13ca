/*
 * Compares whole formatted log lines, byte for byte, without colour and with it. A helper wraps
 * level, message and scopes in a record and formats it at a fixed time, so the timestamp can be
 * part of the expected text.
 */
#include "logging/line_format.hpp"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace wakemark::logging {
namespace {

using namespace std::chrono;

// All six fractional digits are in use, so a loss of precision would show in each line that uses
// this time.
const LogTime FIXED = sys_days(2024y / March / 1) + 7h + 15min + 42s + microseconds(123456);

std::string line(Level level, const Message& message, bool colour,
                 const std::vector<ScopeInfo>& scopes = {}, LogTime time = FIXED) {
  std::string out;
  format_line(out, Record{level, "wakemark", message, scopes, {}}, time, colour);
  return out;
}

TEST(LineFormat, ExactLinesWithoutColour) {
  EXPECT_EQ(line(Level::Info, "Running wakemark version 0.1.0-dev", false),
            "2024-03-01T07:15:42.123456Z  INFO Running wakemark version 0.1.0-dev\n");
  // String values are quoted and their inner quotes escaped, while numbers stand bare.
  EXPECT_EQ(
      line(Level::Debug,
           Message("exported", {{"spans", std::uint64_t{3}}, {"url", std::string("a\"b")}}), false),
      "2024-03-01T07:15:42.123456Z DEBUG exported spans=3 url=\"a\\\"b\"\n");
  EXPECT_EQ(line(Level::Warn, "w", false,
                 {{"outer", {}}, {"export", {{"n", std::int64_t{-1}}, {"ok", true}}}}),
            "2024-03-01T07:15:42.123456Z  WARN outer:export{n=-1 ok=true}: w\n");
  // A year of more than four digits takes a leading plus sign.
  EXPECT_EQ(line(Level::Trace, "t", false, {}, sys_days(12000y / January / 2)),
            "+12000-01-02T00:00:00.000000Z TRACE t\n");
  // A line break inside the message goes out as it is, without a new prefix for the second line.
  EXPECT_EQ(line(Level::Error, "two\nlines", false),
            "2024-03-01T07:15:42.123456Z ERROR two\nlines\n");
}

TEST(LineFormat, ExactEscapeSequencesWithColour) {
  EXPECT_EQ(line(Level::Info, "Running", true),
            "\x1b[2m2024-03-01T07:15:42.123456Z\x1b[0m \x1b[32m INFO\x1b[0m Running\n");
  // Each styled piece is closed by its own reset, so no style runs on into the field's value or
  // the message.
  EXPECT_EQ(line(Level::Trace, "m", true, {{"scope", {{"f", std::string("v")}}}}),
            "\x1b[2m2024-03-01T07:15:42.123456Z\x1b[0m \x1b[35mTRACE\x1b[0m "
            "\x1b[1mscope\x1b[0m\x1b[1m{\x1b[0m"
            "\x1b[3mf\x1b[0m\x1b[2m=\x1b[0m\"v\"\x1b[1m}\x1b[0m\x1b[2m:\x1b[0m m\n");
  EXPECT_EQ(line(Level::Debug, Message("m", {{"k", std::int64_t{1}}}), true),
            "\x1b[2m2024-03-01T07:15:42.123456Z\x1b[0m \x1b[34mDEBUG\x1b[0m m "
            "\x1b[3mk\x1b[0m\x1b[2m=\x1b[0m1\n");
  // The padding blank of WARN lies inside the coloured part, which keeps the level five columns
  // wide.
  const std::pair<Level, std::string> colours[] = {{Level::Warn, "\x1b[33m WARN\x1b[0m"},
                                                   {Level::Error, "\x1b[31mERROR\x1b[0m"}};
  for (const auto& [level, styled] : colours) {
    EXPECT_THAT(line(level, "x", true), ::testing::HasSubstr(styled));
  }
}

}  // namespace
}  // namespace wakemark::logging
