/*
 * Feeds raw protobuf bytes to ProtoReader and compares a text form of what comes out. The reader
 * is pulled with next() until it yields nothing, and only then does ok() tell a clean end from
 * malformed input. Values therefore have to be checked together with that final word.
 */
#include "export/otlp/proto_reader.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace wakemark::span_export::proto {
namespace {

// "number:value" for each field read, then "ok" or "broken".
std::string fields_of(const std::string& message) {
  std::string read;
  ProtoReader reader(message);
  while (const auto field = reader.next()) {
    read += std::to_string(field->number) + ":" +
            (field->is_varint  ? std::to_string(field->varint)
             : field->is_bytes ? std::string(field->bytes)
                               : "-") +
            " ";
  }
  return read + (reader.ok() ? "ok" : "broken");
}

TEST(ProtoReader, ReadsEveryWireTypeAndRefusesWhatIsCutOrMalformed) {
  struct Case {
    std::string message;
    std::string read;
  };
  // Lengths are explicit because a message may hold a zero byte, and the literals are split so
  // that digits do not join a hex escape. In the first case 0x08 is field 1 as a varint, and 0x96
  // 0x01 gives 22 + 128 = 150.
  const Case cases[] = {
      {std::string("\x08\x96\x01\x12\x02hi", 7), "1:150 2:hi ok"},
      {std::string("\x19"
                   "12345678"
                   "\x25"
                   "1234"
                   "\x10\x01",
                   16),
       "3:- 4:- 2:1 ok"},
      {"", "ok"},
      {std::string("\x08", 1), "broken"},        // a varint missing
      {std::string("\x08\xff", 2), "broken"},    // a varint cut
      {std::string("\x12\x05hi", 4), "broken"},  // longer than what is left
      {std::string("\x0b\x0c", 2), "broken"},    // a group
      {std::string("\x00\x01", 2), "broken"},    // field number 0
      {std::string("\x19"
                   "1234",
                   5),
       "broken"},  // a fixed64 cut
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.read);
    EXPECT_EQ(fields_of(c.message), c.read);
  }
}

}  // namespace
}  // namespace wakemark::span_export::proto
