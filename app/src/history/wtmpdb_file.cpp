#include "history/wtmpdb_file.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <array>
#include <string_view>
#include <utility>

#include "base/escape.hpp"
#include "failure/fatal.hpp"

namespace wakemark::history {
namespace {

// What the file's table is: an ordinary table (not a view or a virtual table, which run code of
// the file's choosing), and whether its ID is the integer key that ranges of IDs are read by.
constexpr const char* TABLE_KIND_QUERY =
    "SELECT type, wr FROM pragma_table_list WHERE schema = 'main' AND name = 'wtmp' COLLATE NOCASE";
constexpr const char* INTEGER_KEY_QUERY =
    "SELECT count(*) = 1 AND sum(name = 'ID' COLLATE NOCASE AND upper(type) = 'INTEGER') = 1 "
    "FROM pragma_table_info('wtmp', 'main') WHERE pk > 0";
// Only an ID that is the rowid holds nothing but distinct integers. A key that is not the rowid
// (such as INTEGER PRIMARY KEY DESC) has an index of its own, and may hold any value.
constexpr const char* ROWID_KEY_QUERY =
    "SELECT count(*) = 0 FROM pragma_index_list('wtmp', 'main') WHERE origin = 'pk'";

// No value that the reader takes is longer; a longer one anywhere is refused, not loaded.
constexpr int MAX_VALUE_BYTES = 1 << 20;

// The work a statement may do unless it is allowed otherwise: about a thousand steps for each
// row of the longest range of dense IDs that is read at once.
constexpr std::int64_t CHECKS_PER_STATEMENT = 16384;

// A relative name such as ":memory:" or "file:x" could mean something else to SQLite (an
// in-memory database, a URI): every name reaches it as a path.
std::string sqlite_file_name(const std::string& path) {
  return path.starts_with('/') ? path : "./" + path;
}

// Bytes 18 and 19 of the header are 2 in WAL mode.
bool is_wal_database(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return false;  // SQLite's open then says why
  }
  std::array<unsigned char, 20> header{};
  const ssize_t got = ::pread(fd, header.data(), header.size(), 0);
  ::close(fd);
  return got == static_cast<ssize_t>(header.size()) && (header[18] == 2 || header[19] == 2);
}

// SQLite's reason for the last failure, with how long a lock was waited for.
std::string reason_of(sqlite3* database) {
  std::string reason = sqlite3_errmsg(database);
  const int code = sqlite3_extended_errcode(database);
  if ((code & 0xff) == SQLITE_BUSY) {
    reason += " (waited " + std::to_string(WTMPDB_BUSY_TIMEOUT.count() / 1000) +
              " s for the writer that holds it)";
  } else if (code == SQLITE_READONLY_ROLLBACK) {
    reason += " (a hot journal beside it needs a writer to roll back an unfinished change)";
  }
  return reason;
}

int stop_runaway_statement(void* checks_left) {
  auto& left = *static_cast<std::int64_t*>(checks_left);
  return --left < 0 ? 1 : 0;
}

}  // namespace

void WtmpdbFile::CloseDatabase::operator()(sqlite3* database) const noexcept {
  sqlite3_close(database);
}

void WtmpdbFile::FinalizeStatement::operator()(sqlite3_stmt* statement) const noexcept {
  sqlite3_finalize(statement);
}

WtmpdbFile::WtmpdbFile(std::string path) : path_(std::move(path)) {
  open_database();
  check_table();
}

void WtmpdbFile::open_database() {
  // Read-only: SQLite then never writes the file, and never makes a journal beside it. A hot
  // journal left by a crashed writer is refused rather than rolled back. A database in WAL mode
  // is refused: SQLite keeps a reader consistent with a writer there only through a
  // shared-memory file beside it, which a reader that writes nothing cannot make, and a read as
  // immutable takes a writer's changes for damage. A copy made by VACUUM INTO, which also takes
  // what the WAL file holds, uses the rollback journal.
  if (is_wal_database(path_)) {
    fatal("could not read the login-accounting database " + quote_text(path_) +
          ": it is in WAL mode, which a reader cannot read safely without writing beside it; read "
          "a copy "
          "made with: sqlite3 " +
          shell_quote_text(path_) + " \"VACUUM INTO 'wtmp-copy.db'\"");
  }
  const std::string name = sqlite_file_name(path_);
  sqlite3* database = nullptr;
  const int opened =
      sqlite3_open_v2(name.c_str(), &database, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
  database_.reset(database);
  if (opened != SQLITE_OK) {
    fail(database != nullptr ? sqlite3_errmsg(database) : sqlite3_errstr(opened));
  }
  // SQLite's defences for a database file from elsewhere: no schema code that could do harm, no
  // extensions, no writes even through odd SQL, bounded values, no other database attached.
  sqlite3_db_config(database, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(database, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_db_config(database, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  sqlite3_limit(database, SQLITE_LIMIT_LENGTH, MAX_VALUE_BYTES);
  sqlite3_limit(database, SQLITE_LIMIT_ATTACHED, 0);
  sqlite3_busy_timeout(database, static_cast<int>(WTMPDB_BUSY_TIMEOUT.count()));
  sqlite3_progress_handler(database, STEPS_PER_CHECK, stop_runaway_statement, &checks_left_);
}

WtmpdbFile::Statement WtmpdbFile::prepare(const char* sql) {
  sqlite3_stmt* statement = nullptr;
  const int prepared = sqlite3_prepare_v2(database_.get(), sql, -1, &statement, nullptr);
  Statement owned(statement);
  checks_left_ = CHECKS_PER_STATEMENT;
  if (prepared != SQLITE_OK) {
    fail(failure_reason());
  }
  return owned;
}

void WtmpdbFile::check_table() {
  // Also the first read of the file: a writer's lock or a damaged header shows here.
  Statement kind = prepare(TABLE_KIND_QUERY);
  const int stepped = sqlite3_step(kind.get());
  if (stepped == SQLITE_DONE) {
    fail("no such table: wtmp");
  }
  if (stepped != SQLITE_ROW) {
    fail(failure_reason());
  }
  const std::string type(reinterpret_cast<const char*>(sqlite3_column_text(kind.get(), 0)));
  if (type == "view") {
    fail("wtmp is a view, not an ordinary table");
  }
  if (type != "table") {
    fail("wtmp is a " + (type == "virtual" ? std::string("virtual table") : type) +
         ", not an ordinary table");
  }
  if (sqlite3_column_int(kind.get(), 1) != 0) {
    fail("wtmp is a WITHOUT ROWID table, so its ID is not the rowid that its rows are read by");
  }
  Statement key = prepare(INTEGER_KEY_QUERY);
  if (sqlite3_step(key.get()) != SQLITE_ROW || sqlite3_column_int(key.get(), 0) != 1) {
    fail("wtmp has no ID INTEGER PRIMARY KEY");
  }
  Statement rowid = prepare(ROWID_KEY_QUERY);
  if (sqlite3_step(rowid.get()) != SQLITE_ROW || sqlite3_column_int(rowid.get(), 0) != 1) {
    fail(
        "wtmp's ID INTEGER PRIMARY KEY is not its rowid (as with DESC), so it may hold other "
        "values than integers");
  }
}

std::string WtmpdbFile::failure_reason() const {
  return reason_of(database_.get());
}

bool WtmpdbFile::was_stopped() const noexcept {
  return sqlite3_errcode(database_.get()) == SQLITE_INTERRUPT;
}

void fail_to_read_wtmpdb(const std::string& path, const std::string& reason) {
  fatal("could not read the login-accounting database " + quote_text(path) + ": " +
        escape_text(reason));
}

}  // namespace wakemark::history
