/*
 * Builds login records field by field, decodes each with decode_login_record and compares the
 * outcome with a line of text or an exact time. Most cases sit in one table, where decode turns an
 * entry or an error into the same kind of text and byte_list writes out the bytes an error message
 * should show. Two further tests check that byte listing against a literal and the times against
 * calendar dates. Bytes a case does not set are zero, and the expected texts count on that.
 */
#include "history/record_decoder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/describe_record.hpp"
#include "support/wtmp_builder.hpp"

namespace wakemark::history {
namespace {

using testing::RecordBuilder;

// The decoder returns a variant, and std::visit needs one return type for all its alternatives, so
// the lambda turns each into a RecordResult, which describe can print.
std::string decode(const RecordBuilder& record) {
  return testing::describe(std::visit([](auto v) -> RecordResult { return v; },
                                      decode_login_record(RecordBytes(record.bytes()))));
}

// Writes a field as the error messages do: in decimal, filled up with zeros to the field's size. A
// lone 0xFF in a field of 4 gives [255, 0, 0, 0].
std::string byte_list(std::string_view bytes, std::size_t size) {
  std::string out = "[";
  for (std::size_t i = 0; i < size; ++i) {
    // Without the cast through unsigned char, 0xFF would be -1 where char is signed, and print as
    // 4294967295.
    const unsigned value = i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0;
    out += (i == 0 ? "" : ", ") + std::to_string(value);
  }
  return out + "]";
}

struct DecodeCase {
  const char* name;
  RecordBuilder record;
  std::string expected;
};

TEST(RecordDecoder, SingleRecordsDecodeToTheirEntryOrError) {
  // Fills the 256-byte host field to its end, leaving no room for the NUL that has to close a
  // text.
  const std::string host_without_nul(256, 'h');
  // 0xFF occurs nowhere in UTF-8, so this is an error wherever the field is read and goes
  // unnoticed where it is not.
  const std::string bad_user = std::string("\xff", 1);
  // The rules the cases pin down: a type 1 record is a shutdown only with line ~ or ~~ and user
  // exactly "shutdown", else a run level. A broken field matters only to types that use it, so a
  // dead process ignores its host. Line is checked before user, and texts before the time. A
  // negative microsecond count is an error, but one above a million carries: 100 s and 2500000
  // give 102500000. The expected text leaves out a kernel that is empty and a pid that is zero.
  const DecodeCase cases[] = {
      {"all zero bytes", RecordBuilder(), "Empty"},
      {"empty with garbage",
       RecordBuilder().type(0).user(bad_user).time(0, -1).raw(76, host_without_nul), "Empty"},
      {"accounting with garbage", RecordBuilder().type(9).line(bad_user).time(5, -7), "Accounting"},
      {"run level", RecordBuilder().type(1).pid(53).line("~").user("runlevel").host("6.1").time(10),
       "RunLevel t=10000000 kernel=6.1"},
      {"shutdown ~", RecordBuilder().type(1).line("~").user("shutdown").host("6.1").time(20),
       "Shutdown t=20000000 kernel=6.1"},
      {"shutdown ~~", RecordBuilder().type(1).line("~~").user("shutdown").time(20),
       "Shutdown t=20000000"},
      {"line not ~", RecordBuilder().type(1).line("x~").user("shutdown").time(20),
       "RunLevel t=20000000"},
      {"user continues", RecordBuilder().type(1).line("~").user("shutdowns").time(20),
       "RunLevel t=20000000"},
      {"shutdown broken host",
       RecordBuilder().type(1).line("~").user("shutdown").raw(76, host_without_nul),
       "error: invalid host value `" + byte_list(host_without_nul, 256) + "`"},
      {"shutdown negative usec", RecordBuilder().type(1).line("~").user("shutdown").time(3, -2),
       "error: invalid time value timeval { tv_sec: 3, tv_usec: -2 }"},
      {"boot", RecordBuilder().type(2).line("~").user("reboot").host("6.1.0-18-amd64").time(100, 5),
       "Boot t=100000005 kernel=6.1.0-18-amd64"},
      {"boot whatever line and user",
       RecordBuilder().type(2).line(bad_user).user("shutdown").time(1), "Boot t=1000000"},
      {"boot host without NUL", RecordBuilder().type(2).raw(76, host_without_nul).time(1),
       "error: invalid host value `" + byte_list(host_without_nul, 256) + "`"},
      {"new time", RecordBuilder().type(3).raw(76, host_without_nul).time(7), "NewTime t=7000000"},
      {"old time", RecordBuilder().type(4).time(8), "OldTime t=8000000"},
      {"init process", RecordBuilder().type(5).pid(17).time(9), "InitProcess t=9000000 pid=17"},
      {"login process", RecordBuilder().type(6).pid(18).line(bad_user).time(9),
       "LoginProcess t=9000000 pid=18"},
      {"user process",
       RecordBuilder()
           .type(7)
           .pid(4242)
           .line("pts/0")
           .user("alice")
           .host("10.0.0.7")
           .session(7)
           .time(11),
       "UserProcess t=11000000 pid=4242 line=pts/0 user=alice host=10.0.0.7 session=7"},
      {"user process bad user", RecordBuilder().type(7).line("pts/0").user(bad_user).time(1),
       "error: invalid user value `" + byte_list(bad_user, 32) + "`"},
      {"bad line wins over bad user", RecordBuilder().type(7).line(bad_user).user(bad_user).time(1),
       "error: invalid line value `" + byte_list(bad_user, 32) + "`"},
      {"user process line without NUL", RecordBuilder().type(7).line(std::string(32, 'l')),
       "error: invalid line value `" + byte_list(std::string(32, 'l'), 32) + "`"},
      {"user process bad time after texts", RecordBuilder().type(7).line("pts/1").time(0, -1),
       "error: invalid time value timeval { tv_sec: 0, tv_usec: -1 }"},
      {"dead process broken host",
       RecordBuilder().type(8).pid(3).line("pts/2").raw(76, host_without_nul).time(4),
       "DeadProcess t=4000000 pid=3 line=pts/2"},
      {"type 10", RecordBuilder().type(10), "error: unknown type 10"},
      {"type bytes FF FF", RecordBuilder().raw(0, "\xff\xff"), "error: unknown type -1"},
      {"usec FFFFFFFF", RecordBuilder().type(2).raw(344, "\xff\xff\xff\xff"),
       "error: invalid time value timeval { tv_sec: 0, tv_usec: -1 }"},
      {"2038", RecordBuilder().type(3).time(0x7FFFFFFF), "NewTime t=2147483647000000"},
      {"before 1970", RecordBuilder().type(3).time(-1), "NewTime t=-1000000"},
      {"earliest", RecordBuilder().type(3).time(INT32_MIN, 0), "NewTime t=-2147483648000000"},
      {"usec carries over", RecordBuilder().type(3).time(100, 2'500'000), "NewTime t=102500000"},
      {"overlong UTF-8", RecordBuilder().type(2).host("\xc0\xaf"),
       "error: invalid host value `" + byte_list("\xc0\xaf", 256) + "`"},
      {"surrogate", RecordBuilder().type(2).host("\xed\xa0\x80"),
       "error: invalid host value `" + byte_list("\xed\xa0\x80", 256) + "`"},
      {"above U+10FFFF", RecordBuilder().type(2).host("\xf4\x90\x80\x80"),
       "error: invalid host value `" + byte_list("\xf4\x90\x80\x80", 256) + "`"},
      {"multi-byte text", RecordBuilder().type(2).host("h\xc3\xa9te-\xf0\x9f\x98\x80").time(1),
       "Boot t=1000000 kernel=h\xc3\xa9te-\xf0\x9f\x98\x80"},
      {"text ends at first NUL",
       RecordBuilder().type(2).raw(76, std::string("ab\0\xff", 4)).time(1),
       "Boot t=1000000 kernel=ab"},
      // Fields are read eight bytes at a time: the first NUL and the bytes before it decide,
      // wherever they fall in a word.
      {"NUL at a word's start, bad byte after it",
       RecordBuilder().type(2).raw(76, std::string("abcdefgh\0\xff", 10)).time(1),
       "Boot t=1000000 kernel=abcdefgh"},
      {"bad byte last before a word's NUL",
       RecordBuilder().type(2).raw(76, std::string("abcdefg\xff\0", 9)).time(1),
       "error: invalid host value `" + byte_list(std::string("abcdefg\xff", 8), 256) + "`"},
      {"bad byte in a later word",
       RecordBuilder().type(2).raw(76, std::string("abcdefghijkl\xfe", 13)).time(1),
       "error: invalid host value `" + byte_list(std::string("abcdefghijkl\xfe", 13), 256) + "`"},
      {"character across words", RecordBuilder().type(2).host("abcdefg\xc3\xa9").time(1),
       "Boot t=1000000 kernel=abcdefg\xc3\xa9"},
      {"NUL in the field's last byte",
       RecordBuilder().type(7).line("pts/0").user(std::string(31, 'u')).time(2),
       "UserProcess t=2000000 line=pts/0 user=" + std::string(31, 'u')},
  };
  for (const DecodeCase& c : cases) {
    // Names the case in a failure message; the loop then goes on, so one run shows every case that
    // fails.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode(c.record), c.expected);
  }
}

TEST(RecordDecoder, ByteListOfAFieldShowsEveryByte) {
  // User starts at byte 44 and has 32 bytes: "hi" takes the first two and thirty bytes of value 1
  // the rest. All of them are valid UTF-8, so the missing NUL alone makes the field invalid.
  const auto result = decode_login_record(RecordBytes(
      RecordBuilder().type(7).line("ok").raw(44, "hi").raw(46, std::string(30, '\x01')).bytes()));
  // Stops the test if the record decoded after all, since std::get below would then throw.
  ASSERT_TRUE(std::holds_alternative<RecordError>(result));
  // The list is spelled out rather than made by byte_list, so a mistake in that helper cannot hide
  // one in the message.
  EXPECT_EQ(
      std::get<RecordError>(result).message(),
      "invalid user value `[104, 105, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, "
      "1, 1, 1, 1, 1, 1, 1, 1, 1, 1]`");
}

TEST(RecordDecoder, InstantsConvertExactlyToCalendarTimes) {
  // Uses a type 3 record because its entry needs nothing but the time. If decoding gave an error,
  // std::get would throw and fail the test.
  const auto entry = [](std::int32_t s, std::int32_t us) {
    return std::get<LoginEntry>(
        decode_login_record(RecordBytes(RecordBuilder().type(3).time(s, us).bytes())));
  };
  using namespace std::chrono;
  // The largest signed 32-bit count of seconds, 2147483647, falls at 03:14:07 on this day. The
  // comparison does not round, so being off by a microsecond would fail.
  EXPECT_EQ(entry(0x7FFFFFFF, 0).time, sys_days(2038y / January / 19) + 3h + 14min + 7s);
  // One second before the epoch has to land on the last second of 1969, so negative counts keep
  // their sign.
  EXPECT_EQ(entry(-1, 0).time, sys_days(1969y / December / 31) + 23h + 59min + 59s);
  // 5 s and 123456 us are 5123456 us, or 5123456000 ns; a time kept only to the millisecond would
  // lose the final 456 us.
  EXPECT_EQ(duration_cast<nanoseconds>(entry(5, 123456).time.time_since_epoch()).count(),
            5'123'456'000);
}

}  // namespace
}  // namespace wakemark::history
