#include "history/wtmpdb_reader.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "failure/fatal.hpp"
#include "support/captured_stderr.hpp"
#include "support/describe_record.hpp"
#include "support/wtmp_builder.hpp"
#include "support/wtmpdb_builder.hpp"
#include "support/wtmpdb_reading.hpp"

namespace wakemark::history {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using testing::read_all;
using testing::SqliteConnection;
using testing::WtmpdbBuilder;

// Without its STRICT rule, a column may hold text where wtmpdb writes integers.
const std::string LOOSE_SCHEMA =
    "CREATE TABLE wtmp(ID INTEGER PRIMARY KEY, Type INTEGER, User TEXT NOT NULL, Login, Logout, "
    "TTY TEXT, "
    "RemoteHost TEXT, Service TEXT)";
// A Type without integer affinity keeps a real number as it was written.
const std::string UNTYPED_TYPE_SCHEMA =
    "CREATE TABLE wtmp(ID INTEGER PRIMARY KEY, Type, User TEXT NOT NULL, Login, Logout, TTY TEXT, "
    "RemoteHost TEXT, Service TEXT)";

// Rows that make no entry are told as they are read, in ID order; the entries follow in time order.
TEST(WtmpdbReader, RowsGiveTheEntriesOfTheSameHistoryInWtmp) {
  struct Case {
    const char* name;
    WtmpdbBuilder database;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"boots with and without Logout",
       WtmpdbBuilder().boot(1'000'001, 2'000'002).boot(3'000'003),
       {"Boot t=1000001", "Shutdown t=2000002", "Boot t=3000003", "EOF"}},
      {"a crash between two boots",
       WtmpdbBuilder().boot(10).boot(20, 30).boot(40),
       {"Boot t=10", "Boot t=20", "Shutdown t=30", "Boot t=40", "EOF"}},
      {"user and run-level rows make no entry",
       WtmpdbBuilder().boot(10, 90).user(20, 30).run_level(25).user(40).boot(100),
       {"Boot t=10", "Shutdown t=90", "Boot t=100", "EOF"}},
      // 1969-12-31 and 2100-01-01: microseconds kept exactly, on both sides of 32-bit seconds.
      {"before 1970 and after 2038",
       WtmpdbBuilder().boot(-86'400'000'001, -1).boot(4'102'444'800'000'123),
       {"Boot t=-86400000001", "Shutdown t=-1", "Boot t=4102444800000123", "EOF"}},
      {"rows that make no entry name their ID, and the pass goes on",
       WtmpdbBuilder()
           .boot(1, 2)
           .row("1, NULL, NULL")
           .row("9, 5, 6")
           .row("1, 9223372036854775807, NULL")
           .row("1, 5, -9223372036854775807")
           .row("NULL, 5, 6")
           .boot(7),
       {"error: row 2: Login is NULL", "error: row 3: unknown type 9",
        "error: row 4: Login 9223372036854775807 is out of range for a span time",
        "error: row 5: Logout -9223372036854775807 is out of range for a span time",
        "error: row 6: Type is not an integer", "Boot t=1", "Shutdown t=2", "Boot t=5", "Boot t=7",
        "EOF"}},
      {"times that are no integers",
       WtmpdbBuilder().schema(LOOSE_SCHEMA).row("1, 'yesterday', NULL").row("1, 5, 6.5"),
       {"error: row 1: Login is not an integer", "error: row 2: Logout is not an integer",
        "Boot t=5", "EOF"}},
      // One rule for every Type: its value, as the filter of user and run-level rows compares it.
      {"a Type that is a real number",
       WtmpdbBuilder()
           .schema(UNTYPED_TYPE_SCHEMA)
           .row("1.0, 5, 6")
           .row("3.0, 7, NULL")
           .row("2.5, 8, NULL")
           .row("'1', 9, NULL"),
       {"error: row 3: Type is not an integer", "error: row 4: Type is not an integer", "Boot t=5",
        "Shutdown t=6", "EOF"}},
      // The Login is good, so the boot is known: it ends as in wtmp, at the next boot.
      {"a bad Logout keeps its boot",
       WtmpdbBuilder()
           .schema(LOOSE_SCHEMA)
           .boot(3'600'000'000, 7'200'000'000)
           .row("1, 10800000000, 'garbage'")
           .row("1, 14400000000, x'00'")
           .boot(18'000'000'000, 21'600'000'000),
       {"error: row 2: Logout is not an integer", "error: row 3: Logout is not an integer",
        "Boot t=3600000000", "Shutdown t=7200000000", "Boot t=10800000000", "Boot t=14400000000",
        "Boot t=18000000000", "Shutdown t=21600000000", "EOF"}},
      // Values beyond the reader's length limit are judged by their type alone, never loaded.
      {"a huge Type",
       WtmpdbBuilder()
           .schema(UNTYPED_TYPE_SCHEMA)
           .row("zeroblob(2000000), 5, NULL")
           .row("printf('%.*c', 2000000, 'x'), 6, NULL")
           .boot(7),
       {"error: row 1: Type is not an integer", "error: row 2: Type is not an integer", "Boot t=7",
        "EOF"}},
      {"no rows", WtmpdbBuilder(), {"EOF"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT(read_all(c.database.write_temporary()), ElementsAreArray(c.expected));
  }
}

// The entries come in time order, whatever the IDs (`wtmpdb import` gives old boots higher IDs
// than the boot that is running); boots of the same Login as wtmpdb lists them, reversed.
TEST(WtmpdbReader, EntriesComeInTimeOrderWhateverTheIds) {
  const std::string path = WtmpdbBuilder().write_temporary();
  {
    SqliteConnection database(path);
    database.execute(
        "INSERT INTO wtmp(ID, Type, User, Login, Logout) VALUES"
        "(1, 1, 'reboot', 1797900000000000, NULL), "              // the running boot
        "(2, 1, 'reboot', 1700000000000000, 1700003600000000), "  // imported, from 2023
        "(3, 1, 'reboot', 1700010000000000, NULL), "
        "(4, 1, 'reboot', 1700020000000000, 1700023600000000), "
        "(-5, 1, 'reboot', 50, 90), (9223372036854775807, 1, 'reboot', 50, NULL), "
        "(16386, 1, 'reboot', 50, 70), (16387, 3, 'user', 1, NULL), (9223372036854775806, 3, "
        "'user', 1, NULL)");
  }
  EXPECT_THAT(read_all(path),
              ElementsAre("Boot t=50", "Shutdown t=90", "Boot t=50", "Shutdown t=70", "Boot t=50",
                          "Boot t=1700000000000000", "Shutdown t=1700003600000000",
                          "Boot t=1700010000000000", "Boot t=1700020000000000",
                          "Shutdown t=1700023600000000", "Boot t=1797900000000000", "EOF"));
}

// A range spans few IDs where they are dense and many where they lie far apart, and a wide span
// that meets dense rows is cut short: every row comes once, wherever the boots lie in the rows.
TEST(WtmpdbReader, EveryRowComesOnceWhateverTheSpreadOfTheIds) {
  const std::string path = WtmpdbBuilder().write_temporary();
  std::vector<std::string> expected;
  {
    SqliteConnection database(path);
    database.execute("BEGIN");
    // Far apart, before and between dense rows: 30 user rows a billion IDs apart, then 30 boots
    // ten million apart, then 30 boots a billion apart at the end.
    database.execute(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 30) "
        "INSERT INTO wtmp(ID, Type, User, Login) SELECT i * 1000000000, 3, 'u', i FROM n "
        "UNION ALL SELECT 41000000000 + i * 10000000, 1, 'reboot', i FROM n "
        "UNION ALL SELECT 1000000000000 + i * 1000000000, 1, 'reboot', 5000000 + i FROM n");
    // Dense from ID 40e9: 300,000 rows, a boot each 1,000 but none in the first 200,000 (a wide
    // range stops before its first boot); dense again from 50e9, a boot each 1,000 from the
    // first row (a wide range stops after some).
    database.execute(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 299999) "
        "INSERT INTO wtmp(ID, Type, User, Login) "
        "SELECT 40000000000 + i, CASE WHEN i >= 200000 AND i % 1000 = 0 THEN 1 ELSE 3 END, 'u', "
        "1000 + i FROM n "
        "UNION ALL SELECT 50000000000 + i, CASE WHEN i % 1000 = 0 THEN 1 ELSE 3 END, 'u', 1000000 "
        "+ i FROM n");
    database.execute("COMMIT");
  }
  for (int i = 1; i <= 30; ++i) {
    expected.push_back("Boot t=" + std::to_string(i));
  }
  for (int i = 200000; i < 300000; i += 1000) {
    expected.push_back("Boot t=" + std::to_string(1000 + i));
  }
  for (int i = 0; i < 300000; i += 1000) {
    expected.push_back("Boot t=" + std::to_string(1000000 + i));
  }
  for (int i = 1; i <= 30; ++i) {
    expected.push_back("Boot t=" + std::to_string(5000000 + i));
  }
  expected.emplace_back("EOF");
  EXPECT_THAT(read_all(path), ElementsAreArray(expected));
}

// The shared lock lasts while one range of rows is read, never while the entries are used: a
// writer that does what wtmpdb does (with no wait of its own) goes through between any two
// entries, and the pass goes on after it.
TEST(WtmpdbReader, AWriterGoesThroughWhileTheEntriesAreUsed) {
  WtmpdbBuilder many;
  for (int i = 0; i < 40'000; ++i) {
    many.boot(2 * i, 2 * i + 1);
  }
  const std::string path = many.write_temporary();
  SqliteConnection writer(path);
  const auto history = open_login_history(path);
  std::size_t entries = 0;
  for (RecordResult result = history->next_record(); !std::holds_alternative<EndOfInput>(result);
       result = history->next_record()) {
    ASSERT_TRUE(std::holds_alternative<LoginEntry>(result)) << testing::describe(result);
    if (++entries % 20'000 == 1) {
      SCOPED_TRACE(entries);
      EXPECT_NO_THROW(writer.execute(
          "BEGIN IMMEDIATE; INSERT INTO wtmp(Type, User, Login) VALUES(3, 'u', 1); COMMIT"));
    }
  }
  EXPECT_EQ(entries, 80'000u);
}

// A read that fails past the start says so on the run span, after the rows that were read, and
// then stops the run: no session seems to end where the file could not be read.
TEST(WtmpdbReader, AFailedReadMidwayIsAnEventThenFatal) {
  WtmpdbBuilder boots;
  for (int i = 0; i < 6000; ++i) {
    boots.boot(i);
  }
  const std::string path = boots.write_temporary();
  const auto size = std::filesystem::file_size(path);
  {
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(static_cast<std::streamoff>(size / 2 / 4096 * 4096));
    const std::string garbage(4096, '\xa5');
    file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
  }
  std::vector<std::string> results;
  std::string fatal_text;
  {
    testing::CapturedStderr report;
    const auto history = open_login_history(path);
    try {
      for (;;) {
        results.push_back(testing::describe(history->next_record()));
        ASSERT_NE(results.back(), "EOF");
      }
    } catch (const FatalError& error) {
      fatal_text = error.what();
    }
  }
  ASSERT_GE(results.size(), 2u);
  EXPECT_THAT(
      results.back(),
      ::testing::MatchesRegex(
          "error: rows( after row [0-9]+)? could not be read: database disk image is malformed"));
  EXPECT_EQ(results.front(), "Boot t=0");
  EXPECT_LT(results.size(), 6000u);
  EXPECT_EQ(fatal_text, "could not read the login-accounting database \"" + path +
                            "\": database disk image is malformed");
}

TEST(LoginHistory, AFileWithoutSqlitesHeaderIsReadAsWtmp) {
  const std::string path = testing::WtmpBuilder().boot(1).unknown_type(20819).write_temporary();
  const auto history = open_login_history(path);
  EXPECT_EQ(history->format(), HistoryFormat::Wtmp);
  EXPECT_THAT(testing::describe_all(*history),
              ElementsAre(HasSubstr("Boot t=1000000"), "error: unknown type 20819", "EOF"));
}

}  // namespace
}  // namespace wakemark::history
