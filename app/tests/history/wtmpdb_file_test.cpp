#include "history/wtmpdb_file.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/wtmp_builder.hpp"
#include "support/wtmpdb_builder.hpp"
#include "support/wtmpdb_reading.hpp"

namespace wakemark::history {
namespace {

using testing::directory_entries;
using testing::directory_of;
using ::testing::ElementsAre;
using testing::fatal_reason;
using testing::file_bytes;
using ::testing::HasSubstr;
using testing::read_all;
using testing::SqliteConnection;
using testing::WtmpdbBuilder;

// wtmpdb's database is a file from outside: opened read-only, never written, with only an
// ordinary table of the right shape read, and every failure to read it fatal and named.
TEST(WtmpdbFile, ADatabaseThatCannotBeReadIsFatalWithSqlitesReason) {
  // A valid database whose table pages are then overwritten.
  WtmpdbBuilder many;
  for (int i = 0; i < 2000; ++i) {
    many.user(i);
  }
  const std::string corrupt = many.write_temporary();
  {
    std::fstream file(corrupt, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(8192);
    const std::string garbage(8192, '\xa5');
    file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
  }
  const std::string header_only = testing::make_temporary_directory() + "/wtmp.db";
  std::ofstream(header_only, std::ios::binary)
      << std::string("SQLite format 3\0not a database at all", 38);

  struct Case {
    const char* name;
    std::string path;
    std::string reason;
  };
  const Case cases[] = {
      {"no wtmp table", WtmpdbBuilder().schema("CREATE TABLE other(x)").write_temporary(),
       "no such table: wtmp"},
      {"missing columns",
       WtmpdbBuilder()
           .schema("CREATE TABLE wtmp(ID INTEGER PRIMARY KEY, Type INTEGER)")
           .write_temporary(),
       "no such column: Login"},
      {"only the header", header_only, "file is not a database"},
      {"a corrupt page", corrupt, "database disk image is malformed"},
      // The file decides what a view or a virtual table runs: here a query that never ends.
      {"a view",
       WtmpdbBuilder()
           .schema("CREATE VIEW wtmp AS WITH RECURSIVE n(ID) AS (SELECT 1 UNION ALL SELECT ID + 1 "
                   "FROM n) "
                   "SELECT ID, 1 AS Type, ID AS Login, NULL AS Logout FROM n")
           .write_temporary(),
       "wtmp is a view, not an ordinary table"},
      {"a virtual table",
       WtmpdbBuilder()
           .schema("CREATE VIRTUAL TABLE wtmp USING fts5(ID, Type, Login, Logout)")
           .write_temporary(),
       "wtmp is a virtual table, not an ordinary table"},
      {"no integer key",
       WtmpdbBuilder()
           .schema("CREATE TABLE wtmp(ID TEXT, Type INTEGER, User TEXT, Login, Logout)")
           .write_temporary(),
       "wtmp has no ID INTEGER PRIMARY KEY"},
      {"without rowid",
       WtmpdbBuilder()
           .schema("CREATE TABLE wtmp(ID INTEGER PRIMARY KEY, Type INTEGER, User TEXT, Login, "
                   "Logout) WITHOUT ROWID")
           .write_temporary(),
       "wtmp is a WITHOUT ROWID table, so its ID is not the rowid that its rows are read by"},
      // Not the rowid: the key may hold a text, which sorts after every integer.
      {"a key declared DESC",
       WtmpdbBuilder()
           .schema("CREATE TABLE wtmp(ID INTEGER PRIMARY KEY DESC, Type INTEGER, User TEXT, Login, "
                   "Logout); "
                   "INSERT INTO wtmp VALUES(1, 1, 'reboot', 10, 20), ('x', 1, 'reboot', 30, NULL)")
           .write_temporary(),
       "wtmp's ID INTEGER PRIMARY KEY is not its rowid (as with DESC), so it may hold other values "
       "than integers"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fatal_reason(c.path),
              "could not read the login-accounting database \"" + c.path + "\": " + c.reason);
  }
}

// A writer that crashed mid-transaction leaves a hot journal, which only a writer may roll back:
// the reader refuses it and leaves both files as they were.
TEST(WtmpdbFile, AHotJournalIsRefusedAndLeftAlone) {
  const std::string original = WtmpdbBuilder().boot(1, 2).write_temporary();
  const std::string copy = testing::make_temporary_directory() + "/wtmp.db";
  {
    SqliteConnection writer(original);
    writer.execute("PRAGMA cache_size=1");
    writer.execute("BEGIN IMMEDIATE");
    for (int i = 0; i < 200; ++i) {
      writer.execute("INSERT INTO wtmp(Type, User, Login) VALUES(3, '" + std::string(400, 'u') +
                     "', 1)");
    }
    // Copied mid-transaction: what a crash leaves on disk.
    std::ofstream(copy, std::ios::binary) << file_bytes(original);
    std::ofstream(copy + "-journal", std::ios::binary) << file_bytes(original + "-journal");
    writer.execute("ROLLBACK");
  }
  const std::string database = file_bytes(copy);
  const std::string journal = file_bytes(copy + "-journal");
  ASSERT_FALSE(journal.empty());
  EXPECT_THAT(fatal_reason(copy),
              HasSubstr("could not read the login-accounting database \"" + copy +
                        "\": attempt to write a readonly database (a hot journal"));
  EXPECT_EQ(file_bytes(copy), database);
  EXPECT_EQ(file_bytes(copy + "-journal"), journal);
}

TEST(WtmpdbFile, TheFileStaysAsItWasAndNothingIsLeftBesideIt) {
  const std::string path = WtmpdbBuilder().boot(1, 2).user(3).boot(4).write_temporary();
  const std::string before = file_bytes(path);
  const auto entries_before = directory_entries(directory_of(path));
  EXPECT_EQ(read_all(path).size(), 4u);
  EXPECT_EQ(file_bytes(path), before);
  EXPECT_EQ(directory_entries(directory_of(path)), entries_before);
}

TEST(WtmpdbFile, AWriterBusyForAMomentIsWaitedFor) {
  const std::string path = WtmpdbBuilder().boot(1, 2).write_temporary();
  SqliteConnection writer(path);
  writer.execute("BEGIN EXCLUSIVE");
  auto reading = std::async(std::launch::async, [&] { return read_all(path); });
  // Long enough that the reader meets the lock, well within its wait.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  writer.execute("COMMIT");
  EXPECT_THAT(reading.get(), ElementsAre("Boot t=1", "Shutdown t=2", "EOF"));
}

TEST(WtmpdbFile, ADatabaseLockedLongerThanTheWaitIsFatal) {
  const std::string path = WtmpdbBuilder().boot(1, 2).write_temporary();
  SqliteConnection writer(path);
  writer.execute("BEGIN EXCLUSIVE");
  EXPECT_EQ(fatal_reason(path),
            "could not read the login-accounting database \"" + path +
                "\": database is locked (waited 2 s for the writer that holds it)");
  writer.execute("COMMIT");
}

// A name that SQLite could read as something else (a URI, its in-memory database) is opened as
// the plain file it names.
TEST(WtmpdbFile, EveryPathNamesAFile) {
  for (const std::string name : {"file:wtmp.db?mode=rwc", ":memory:"}) {
    SCOPED_TRACE(name);
    const std::string directory = testing::make_temporary_directory();
    WtmpdbBuilder().boot(5).write(directory + "/" + name);
    const std::string previous = std::filesystem::current_path();
    std::filesystem::current_path(directory);
    const std::vector<std::string> entries = read_all(name);
    std::filesystem::current_path(previous);
    EXPECT_THAT(entries, ElementsAre("Boot t=5", "EOF"));
  }
}

// A database in WAL mode is refused, whatever its WAL file holds and whatever name it is read by:
// a reader that writes nothing beside it cannot stay consistent with a writer. The file stays as
// it was, and the copy that the text names holds every row, those in the WAL file too.
TEST(WtmpdbFile, AWalDatabaseIsRefusedWithACopyThatKeepsItsRows) {
  const std::string directory = testing::make_temporary_directory();
  const std::string path = WtmpdbBuilder().boot(1, 2).write(directory + "/wtmp.db");
  SqliteConnection writer(path);
  // Rows that only the WAL file holds while the writer is open.
  writer.execute(
      "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; "
      "INSERT INTO wtmp(Type, User, Login) VALUES(1, 'reboot', 3)");
  ASSERT_GT(std::filesystem::file_size(path + "-wal"), 0u);
  // As trixie links /var/lib/wtmpdb/wtmp.db to the file.
  const std::string link = testing::make_temporary_directory() + "/wtmp.db";
  std::filesystem::create_symlink(path, link);

  const std::string wal_only = WtmpdbBuilder().boot(4).write_temporary();
  SqliteConnection(wal_only).execute("PRAGMA journal_mode=WAL");
  ASSERT_FALSE(std::filesystem::exists(wal_only + "-wal"));

  const auto entries_before = directory_entries(directory);
  const std::string before = file_bytes(path);
  for (const std::string& name : {path, link, wal_only}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(fatal_reason(name),
              "could not read the login-accounting database \"" + name +
                  "\": it is in WAL mode, which a reader cannot read safely without writing beside "
                  "it; read a copy made with: sqlite3 '" +
                  name + "' \"VACUUM INTO 'wtmp-copy.db'\"");
  }
  EXPECT_EQ(directory_entries(directory), entries_before);
  EXPECT_EQ(file_bytes(path), before);

  const std::string copy = testing::make_temporary_directory() + "/wtmp-copy.db";
  writer.execute("VACUUM INTO '" + copy + "'");
  EXPECT_THAT(read_all(copy), ElementsAre("Boot t=1", "Shutdown t=2", "Boot t=3", "EOF"));
}

}  // namespace
}  // namespace wakemark::history
