/*
 * Checks that a stream of bytes is cut into 384-byte login records whatever its reads do: return
 * few bytes, fail once or fail for good. Most tests build a file in memory, put it behind a source
 * whose reads follow a script, drain a reader over it into strings that end in "EOF", and compare
 * the list, so that order and count are checked along with content. The last three go through open
 * with real paths, where the system supplies the bytes and the errors.
 */
#include "history/record_reader.hpp"

#include <sys/stat.h>

#include <cerrno>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "failure/fatal.hpp"
#include "history/record_decoder.hpp"
#include "support/describe_record.hpp"
#include "support/scripted_byte_source.hpp"
#include "support/wtmp_builder.hpp"

namespace wakemark::history {
namespace {

using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::ScriptedByteSource;
using testing::ScriptedRead;
using testing::WtmpBuilder;

// The builder takes seconds and the description gives microseconds, so boot(1) shows as t=1000000.
const std::string BOOT_1 = "Boot t=1000000 kernel=6.1.0-18-amd64";
const std::string SHUTDOWN_2 = "Shutdown t=2000000 kernel=6.1.0-18-amd64";

// Takes the reader by value, so it is gone once the calling expression ends; the strings outlive
// it.
std::vector<std::string> read_all(LoginRecordReader reader) {
  return testing::describe_all(reader);
}

class LoginRecordReaderTest : public ::testing::Test {
 protected:
  std::vector<std::string> read_scripted(const std::string& bytes,
                                         std::vector<ScriptedRead> script = {},
                                         std::optional<ScriptedRead> every_read = std::nullopt) {
    auto source = std::make_unique<ScriptedByteSource>(bytes, log_);
    source->script(std::move(script));
    if (every_read) {
      source->every_read(*every_read);
    }
    return read_all(LoginRecordReader(std::move(source)));
  }
  // Belongs to the fixture, not the source, so a test can still look at it after the reader and
  // its source are destroyed.
  ScriptedByteSource::Log log_;
};

TEST_F(LoginRecordReaderTest, EmptyFileIsEndOfInputAndClosed) {
  EXPECT_THAT(read_scripted(""), ElementsAre("EOF"));
  EXPECT_TRUE(log_.closed);
}

TEST_F(LoginRecordReaderTest, WholeRecordsThenEnd) {
  EXPECT_THAT(read_scripted(WtmpBuilder().boot(1).shutdown(2).unknown_type(42).bytes()),
              ElementsAre(BOOT_1, SHUTDOWN_2, "error: unknown type 42", "EOF"));
  // The reader asks for a full buffer on each read, even when less than that is left.
  EXPECT_THAT(log_.requested, Each(READ_BUFFER_SIZE));
}

// Every record is decoded into the same entry: nothing of one record shows in the next.
TEST_F(LoginRecordReaderTest, EachRecordGivesWhatItAloneDecodesTo) {
  using testing::RecordBuilder;
  // Full and sparse records alternate: the long user and host of the first would show in the later
  // ones that set neither, if anything were carried over. Types that decode to an error stand
  // between them, so a failed decode must leave nothing behind either.
  const std::vector<RecordBuilder> records{
      RecordBuilder()
          .type(7)
          .pid(40)
          .line("pts/0")
          .user("someone-with-a-long-name")
          .host("host.example.net")
          .session(9)
          .time(5),
      testing::boot_record(6),
      RecordBuilder().type(0),
      RecordBuilder().type(8).pid(40).line("pts/0").time(7),
      RecordBuilder().type(99),
      RecordBuilder().type(9),
      RecordBuilder().type(7).pid(41).line("tty1").user("root").host("").time(8),
  };
  WtmpBuilder file;
  for (const RecordBuilder& record : records) {
    file.record(record);
  }
  auto source = std::make_unique<ScriptedByteSource>(file.bytes(), log_);
  LoginRecordReader reader(std::move(source));
  for (const RecordBuilder& record : records) {
    // Checked before the next call, which decodes into the same entry.
    const RecordResult& result = reader.next_record();
    const DecodeResult alone = decode_login_record(RecordBytes(record.bytes()));
    if (const auto* entry = std::get_if<LoginEntry>(&alone)) {
      ASSERT_TRUE(std::holds_alternative<LoginEntry>(result)) << testing::describe(result);
      EXPECT_EQ(std::get<LoginEntry>(result), *entry) << testing::describe(result);
    } else {
      EXPECT_EQ(testing::describe(result), "error: " + std::get<RecordError>(alone).message());
    }
  }
  EXPECT_TRUE(std::holds_alternative<EndOfInput>(reader.next_record()));
}

TEST_F(LoginRecordReaderTest, TruncatedTailIsSizeNotAlignedThenEnd) {
  // The smallest and largest tails that are not a whole record, and one between.
  for (std::size_t k : {std::size_t{1}, std::size_t{100}, std::size_t{383}}) {
    SCOPED_TRACE(k);
    EXPECT_THAT(read_scripted(WtmpBuilder().boot(1).shutdown(2).partial(k).bytes()),
                ElementsAre(BOOT_1, SHUTDOWN_2, "error: size not aligned", "EOF"));
  }
}

TEST_F(LoginRecordReaderTest, ShortReadsGiveTheSameRecords) {
  WtmpBuilder file;
  for (int i = 0; i < 30; ++i) {
    file.boot(1).shutdown(2);
  }
  const std::vector<std::string> whole = read_scripted(file.bytes());
  // 30 pairs make 60 records, and "EOF" is the 61st result.
  ASSERT_EQ(whole.size(), 61u);
  EXPECT_EQ(read_scripted(file.bytes(), {}, ScriptedRead::bytes(1)), whole);
  // The cuts fall in different places: 100 + 284 completes the first record in two reads, 5000
  // more stop at byte 5384, 8 bytes into the 15th record, and 7 more still leave that one
  // incomplete.
  EXPECT_EQ(read_scripted(file.bytes(), {ScriptedRead::bytes(100), ScriptedRead::bytes(284),
                                         ScriptedRead::bytes(5000), ScriptedRead::bytes(7)}),
            whole);
}

TEST_F(LoginRecordReaderTest, RecordCrossingTheFirstBufferBoundaryDecodes) {
  WtmpBuilder file;
  // 21 records of 384 bytes fill 8064 bytes, so the next one starts just before the boundary.
  for (int i = 0; i < 21; ++i) {
    file.run_level(5);
  }
  file.boot(1).shutdown(2);  // the 22nd record spans bytes 8064 to 8447
  const std::vector<std::string> results = read_scripted(file.bytes());
  // 21 run levels, the boot, the shutdown and "EOF"; index 21 is the record that crosses.
  ASSERT_EQ(results.size(), 24u);
  EXPECT_EQ(results[21], BOOT_1);
  EXPECT_EQ(results[22], SHUTDOWN_2);
}

TEST_F(LoginRecordReaderTest, InterruptedReadsAreRetriedSilently) {
  // One interruption comes before any byte and one with 10 bytes of the record already held, which
  // must not be lost.
  EXPECT_THAT(read_scripted(
                  WtmpBuilder().boot(1).bytes(),
                  {ScriptedRead::fail(EINTR), ScriptedRead::bytes(10), ScriptedRead::fail(EINTR)}),
              ElementsAre(BOOT_1, "EOF"));
}

// A transient error is reported once and costs no record: the reader goes on filling the
// record it interrupted, so every later record is still cut on the 384-byte grid.
TEST_F(LoginRecordReaderTest, TransientReadErrorKeepsRecordsAligned) {
  const std::string four_boots = WtmpBuilder().boot(1).boot(1).boot(1).boot(1).bytes();
  const std::string eio = "error: Input/output error (os error 5)";
  struct Case {
    const char* name;
    std::vector<ScriptedRead> script;
    std::vector<std::string> expected;
  };
  // The error's place in the results follows from the whole records read before it: 200 bytes hold
  // none, 400 hold one and 16 bytes of the next, 768 hold exactly two. In the last case 200 + 300
  // bytes put the second error 116 bytes into the second record, and the EINTR after it adds no
  // result.
  const std::vector<Case> cases = {
      {"inside the first record",
       {ScriptedRead::bytes(200), ScriptedRead::fail(EIO)},
       {eio, BOOT_1, BOOT_1, BOOT_1, BOOT_1, "EOF"}},
      {"inside a later record",
       {ScriptedRead::bytes(400), ScriptedRead::fail(EIO)},
       {BOOT_1, eio, BOOT_1, BOOT_1, BOOT_1, "EOF"}},
      {"at a record boundary",
       {ScriptedRead::bytes(768), ScriptedRead::fail(EIO)},
       {BOOT_1, BOOT_1, eio, BOOT_1, BOOT_1, "EOF"}},
      {"twice, apart",
       {ScriptedRead::bytes(200), ScriptedRead::fail(EIO), ScriptedRead::bytes(300),
        ScriptedRead::fail(EIO), ScriptedRead::fail(EINTR)},
       {eio, BOOT_1, eio, BOOT_1, BOOT_1, BOOT_1, "EOF"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_scripted(four_boots, c.script), c.expected);
  }
}

// An error while a truncated tail is being read still ends with "size not aligned".
TEST_F(LoginRecordReaderTest, ReadErrorInsideATruncatedTail) {
  // 434 bytes are the boot and half of the 100-byte tail; the other 50 are read after the error,
  // and only then is the tail known to be short.
  EXPECT_THAT(read_scripted(WtmpBuilder().boot(1).partial(100).bytes(),
                            {ScriptedRead::bytes(434), ScriptedRead::fail(EIO)}),
              ElementsAre(BOOT_1, "error: Input/output error (os error 5)",
                          "error: size not aligned", "EOF"));
}

TEST_F(LoginRecordReaderTest, RepeatingReadErrorEndsAfterTheBound) {
  // Without a bound, a source that fails on each read would never end. The boot in the file is not
  // reported, since no read ever delivers it.
  std::vector<std::string> expected(MAX_CONSECUTIVE_READ_ERRORS,
                                    "error: Input/output error (os error 5)");
  expected.push_back("EOF");
  EXPECT_EQ(read_scripted(WtmpBuilder().boot(1).bytes(), {}, ScriptedRead::fail(EIO)), expected);
  EXPECT_TRUE(log_.closed);
}

// Opening a directory for reading succeeds on Linux and each read of it then fails, so the error
// comes from the reads, not from open.
TEST(LoginRecordReader, DirectoryGivesIsADirectoryBoundedly) {
  const std::string directory = testing::make_temporary_directory();
  std::vector<std::string> expected(MAX_CONSECUTIVE_READ_ERRORS,
                                    "error: Is a directory (os error 21)");
  expected.push_back("EOF");
  EXPECT_EQ(read_all(LoginRecordReader::open(directory)), expected);
  rmdir(directory.c_str());
}

TEST(LoginRecordReader, RealFileReadsLikeTheBytes) {
  const std::string path = WtmpBuilder().boot(1).shutdown(2).partial(3).write_temporary();
  EXPECT_THAT(read_all(LoginRecordReader::open(path)),
              ElementsAre(BOOT_1, SHUTDOWN_2, "error: size not aligned", "EOF"));
}

TEST(LoginRecordReader, MissingPathIsFatalWithTheSystemError) {
  try {
    (void)LoginRecordReader::open("/nonexistent/wtmp");
    // FAIL returns from the test instead of throwing a FatalError, so the handler below does not
    // take it for the expected failure.
    FAIL() << "open did not fail";
  } catch (const FatalError& error) {
    EXPECT_THAT(error.what(), HasSubstr("/nonexistent/wtmp"));
    EXPECT_THAT(error.what(), HasSubstr("No such file or directory (os error 2)"));
  }
}

}  // namespace
}  // namespace wakemark::history
