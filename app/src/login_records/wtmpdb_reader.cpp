#include "login_records/wtmpdb_reader.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <limits>
#include <utility>
#include <variant>

#include "escape.hpp"
#include "fatal.hpp"

namespace wakemark::login_records {
namespace {

constexpr std::int64_t MAX_ID = std::numeric_limits<std::int64_t>::max();

// The first ID at or past ?1: where the next range starts, across any gap in the IDs.
constexpr const char* FIRST_ID_QUERY = "SELECT ID FROM main.wtmp WHERE ID >= ?1 ORDER BY ID LIMIT 1";

// The rows of IDs ?1 to ?2 in ID order. User sessions, the bulk of a long history, and run levels
// make no entry: SQLite skips them without handing them out. A Type counts by its value, as the
// filter compares it (3.0 is a user row, 1.0 a boot). The filter and the columns look at a value
// only where typeof() (which reads no value) says it is a number, so a huge text or blob in a
// row is never loaded.
constexpr const char* RANGE_QUERY =
    "SELECT ID, CASE WHEN typeof(Type) IN ('integer', 'real') AND Type = CAST(Type AS INTEGER) "
    "THEN CAST(Type AS INTEGER) END, "
    "typeof(Login), CASE WHEN typeof(Login) = 'integer' THEN Login END, "
    "typeof(Logout), CASE WHEN typeof(Logout) = 'integer' THEN Logout END "
    "FROM main.wtmp WHERE ID BETWEEN ?1 AND ?2 "
    "AND (typeof(Type) NOT IN ('integer', 'real') OR Type NOT IN (2, 3)) ORDER BY ID";

// What the file's table is: an ordinary table (not a view or a virtual table, which run code of
// the file's choosing), and whether its ID is the integer key that ranges of IDs are read by.
constexpr const char* TABLE_KIND_QUERY =
    "SELECT type, wr FROM pragma_table_list WHERE schema = 'main' AND name = 'wtmp' COLLATE NOCASE";
constexpr const char* INTEGER_KEY_QUERY =
    "SELECT count(*) = 1 AND sum(name = 'ID' COLLATE NOCASE AND upper(type) = 'INTEGER') = 1 "
    "FROM pragma_table_info('wtmp', 'main') WHERE pk > 0";
// Only an ID that is the rowid holds nothing but distinct integers. A key that is not the rowid
// (such as INTEGER PRIMARY KEY DESC) has an index of its own, and may hold any value.
constexpr const char* ROWID_KEY_QUERY = "SELECT count(*) = 0 FROM pragma_index_list('wtmp', 'main') WHERE origin = 'pk'";

// A span time counts nanoseconds in 64 bits: about 292 years either side of 1970.
constexpr std::int64_t MAX_SPAN_MICROSECONDS = std::numeric_limits<std::int64_t>::max() / 1000;

// No value that the reader takes is longer; a longer one anywhere is refused, not loaded.
constexpr int MAX_VALUE_BYTES = 1 << 20;

// SQLite counts its work in virtual-machine steps: a plain scan of a range takes a few dozen per
// row. A statement that needs far more is stopped, whatever the file holds.
constexpr int STEPS_PER_CHECK = 1000;
constexpr std::int64_t CHECKS_PER_STATEMENT = WTMPDB_ROWS_PER_READ;  // about 1000 steps per row

// The work of a range that a widened span aims at: about what a range of dense IDs takes. A
// range that does less widens the next span; one that does more narrows it. A widened range that
// meets dense rows is stopped at a few times that work, and the rest is read with the least span.
constexpr std::int64_t RANGE_WORK_CHECKS = 256;
constexpr std::int64_t WIDENED_RANGE_CHECKS = 4 * RANGE_WORK_CHECKS;
constexpr std::int64_t MAX_SPAN = std::int64_t{1} << 62;

// A relative name such as ":memory:" or "file:x" could mean something else to SQLite (an
// in-memory database, a URI): every name reaches it as a path.
std::string sqlite_file_name(const std::string& path) { return path.starts_with('/') ? path : "./" + path; }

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

// Whether a column of typeof() names NULL.
bool is_null(sqlite3_stmt* rows, int type_column) {
  return std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(rows, type_column))) == "null";
}

// A time column of one row (its type, then its value when an integer) as an instant, or why
// it cannot be one.
std::variant<Instant, std::string> instant_of(sqlite3_stmt* rows, int column, const char* name) {
  if (is_null(rows, column)) {
    return std::string(name) + " is NULL";
  }
  if (sqlite3_column_type(rows, column + 1) != SQLITE_INTEGER) {
    return std::string(name) + " is not an integer";
  }
  const sqlite3_int64 value = sqlite3_column_int64(rows, column + 1);
  if (value > MAX_SPAN_MICROSECONDS || value < -MAX_SPAN_MICROSECONDS) {
    return std::string(name) + " " + std::to_string(value) + " is out of range for a span time";
  }
  return Instant(std::chrono::microseconds(value));
}

LoginEntry entry_at(LoginEntryKind kind, Instant time) {
  LoginEntry entry;
  entry.kind = kind;
  entry.time = time;
  return entry;
}

// SQLite's reason for the last failure, with how long a lock was waited for.
std::string failure_reason(sqlite3* database) {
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

void WtmpdbReader::CloseDatabase::operator()(sqlite3* database) const noexcept {
  sqlite3_close(database);
}

void WtmpdbReader::FinalizeStatement::operator()(sqlite3_stmt* statement) const noexcept {
  sqlite3_finalize(statement);
}

WtmpdbReader::WtmpdbReader(std::string path) : path_(std::move(path)) {
  open_database();
  check_table();
  first_id_ = prepare(FIRST_ID_QUERY);
  range_ = prepare(RANGE_QUERY);
}

void WtmpdbReader::open_database() {
  // Read-only: SQLite then never writes the file, and never makes a journal beside it. A hot
  // journal left by a crashed writer is refused rather than rolled back. A database in WAL mode
  // is refused: SQLite keeps a reader consistent with a writer there only through a
  // shared-memory file beside it, which a reader that writes nothing cannot make, and a read as
  // immutable takes a writer's changes for damage. A copy made by VACUUM INTO, which also takes
  // what the WAL file holds, uses the rollback journal.
  if (is_wal_database(path_)) {
    fatal("could not read the login-accounting database " + quote_text(path_) +
          ": it is in WAL mode, which a reader cannot read safely without writing beside it; read a copy "
          "made with: sqlite3 " + shell_quote_text(path_) + " \"VACUUM INTO 'wtmp-copy.db'\"");
  }
  const std::string name = sqlite_file_name(path_);
  sqlite3* database = nullptr;
  const int opened = sqlite3_open_v2(name.c_str(), &database, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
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

WtmpdbReader::Statement WtmpdbReader::prepare(const char* sql) {
  sqlite3_stmt* statement = nullptr;
  const int prepared = sqlite3_prepare_v2(database_.get(), sql, -1, &statement, nullptr);
  Statement owned(statement);
  checks_left_ = CHECKS_PER_STATEMENT;
  if (prepared != SQLITE_OK) {
    fail(failure_reason(database_.get()));
  }
  return owned;
}

void WtmpdbReader::check_table() {
  // Also the first read of the file: a writer's lock or a damaged header shows here.
  Statement kind = prepare(TABLE_KIND_QUERY);
  const int stepped = sqlite3_step(kind.get());
  if (stepped == SQLITE_DONE) {
    fail("no such table: wtmp");
  }
  if (stepped != SQLITE_ROW) {
    fail(failure_reason(database_.get()));
  }
  const std::string type(reinterpret_cast<const char*>(sqlite3_column_text(kind.get(), 0)));
  if (type == "view") {
    fail("wtmp is a view, not an ordinary table");
  }
  if (type != "table") {
    fail("wtmp is a " + (type == "virtual" ? std::string("virtual table") : type) + ", not an ordinary table");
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
    fail("wtmp's ID INTEGER PRIMARY KEY is not its rowid (as with DESC), so it may hold other values than integers");
  }
}

const RecordResult& WtmpdbReader::next_record() {
  for (;;) {
    if (!errors_.empty()) {
      current_ = std::move(errors_.front());
      errors_.pop_front();
      return current_;
    }
    if (rows_left_) {
      read_range();
      continue;
    }
    // Every row is read (or no more can be): the file is closed before the entries go out.
    if (database_) {
      finish();
    }
    if (pending_shutdown_) {
      current_ = entry_at(LoginEntryKind::Shutdown, *pending_shutdown_);
      pending_shutdown_.reset();
      return current_;
    }
    if (const std::optional<BootRow> boot = boots_.next()) {
      current_ = entry_at(LoginEntryKind::Boot, boot->login);
      pending_shutdown_ = boot->logout;
      return current_;
    }
    if (failure_event_) {
      current_ = std::move(*failure_event_);
      failure_event_.reset();
      return current_;
    }
    if (failure_) {
      fail(*failure_);
    }
    current_ = EndOfInput{};
    return current_;
  }
}

void WtmpdbReader::read_range() {
  // Each statement is its own read transaction: resetting it releases the shared lock.
  checks_left_ = CHECKS_PER_STATEMENT;
  sqlite3_stmt* first = first_id_.get();
  sqlite3_bind_int64(first, 1, next_id_);
  const int found = sqlite3_step(first);
  if (found != SQLITE_ROW) {
    if (found == SQLITE_DONE) {
      rows_left_ = false;
    } else {
      note_failure();
    }
    sqlite3_reset(first);
    return;
  }
  // The position never moves backwards, whatever the file holds.
  const std::int64_t start = std::max<std::int64_t>(sqlite3_column_int64(first, 0), next_id_);
  sqlite3_reset(first);
  const std::int64_t end = start > MAX_ID - (span_ - 1) ? MAX_ID : start + (span_ - 1);
  sqlite3_stmt* rows = range_.get();
  sqlite3_bind_int64(rows, 1, start);
  sqlite3_bind_int64(rows, 2, end);
  read_rows(rows, start, end);
  sqlite3_reset(rows);
}

void WtmpdbReader::read_rows(sqlite3_stmt* rows, std::int64_t start, std::int64_t end) {
  const bool widened = span_ > WTMPDB_ROWS_PER_READ;
  const std::int64_t budget = widened ? WIDENED_RANGE_CHECKS : CHECKS_PER_STATEMENT;
  checks_left_ = budget;
  std::optional<std::int64_t> last_taken;
  int stepped = SQLITE_ROW;
  while ((stepped = sqlite3_step(rows)) == SQLITE_ROW) {
    take_row(rows);
    last_taken = last_row_;
  }
  if (stepped == SQLITE_DONE) {
    rows_left_ = end != MAX_ID;
    next_id_ = rows_left_ ? end + 1 : end;
    const std::int64_t work = budget - checks_left_;
    if (work < RANGE_WORK_CHECKS / 4 && span_ <= MAX_SPAN / 2) {
      span_ *= 2;
    } else if (work > RANGE_WORK_CHECKS && widened) {
      span_ /= 2;
    }
    return;
  }
  if (stepped == SQLITE_INTERRUPT && widened) {
    // Dense rows in a wide span: the rest of it comes with the least span, after the last row
    // taken, so that no row is read twice or passed over.
    span_ = WTMPDB_ROWS_PER_READ;
    rows_left_ = last_taken != MAX_ID;
    next_id_ = last_taken ? (rows_left_ ? *last_taken + 1 : *last_taken) : start;
    return;
  }
  note_failure();
}

void WtmpdbReader::take_row(sqlite3_stmt* rows) {
  const sqlite3_int64 id = sqlite3_column_int64(rows, 0);
  last_row_ = id;
  if (sqlite3_column_type(rows, 1) != SQLITE_INTEGER) {
    errors_.emplace_back(RecordError::invalid_row(id, "Type is not an integer"));
    return;
  }
  const sqlite3_int64 type = sqlite3_column_int64(rows, 1);
  if (type != WTMPDB_BOOT_TIME) {
    errors_.emplace_back(RecordError::invalid_row(id, "unknown type " + std::to_string(type)));
    return;
  }
  auto login = instant_of(rows, 2, "Login");
  if (auto* cause = std::get_if<std::string>(&login)) {
    errors_.emplace_back(RecordError::invalid_row(id, std::move(*cause)));
    return;
  }
  // The boot is known even when its Logout is unusable: it ends as a boot with no recorded
  // shutdown would in wtmp.
  BootRow boot{.id = id, .login = std::get<Instant>(login), .logout = std::nullopt};
  if (!is_null(rows, 4)) {
    auto logout = instant_of(rows, 4, "Logout");
    if (auto* cause = std::get_if<std::string>(&logout)) {
      errors_.emplace_back(RecordError::invalid_row(id, std::move(*cause)));
    } else {
      boot.logout = std::get<Instant>(logout);
    }
  }
  boots_.add(boot);
}

void WtmpdbReader::note_failure() {
  // The entries of the rows read so far come out, then the event that says where the history
  // stops, then the fatal failure: no session may seem to end cleanly where the file could not
  // be read.
  std::string reason = sqlite3_errcode(database_.get()) == SQLITE_INTERRUPT
                           ? "a statement took far more work than a wtmp table needs"
                           : failure_reason(database_.get());
  failure_event_ = RecordError::unreadable_rows(last_row_, reason);
  failure_ = std::move(reason);
  rows_left_ = false;
}

void WtmpdbReader::fail(const std::string& reason) const {
  fatal("could not read the login-accounting database " + quote_text(path_) + ": " + escape_text(reason));
}

void WtmpdbReader::finish() noexcept {
  range_.reset();
  first_id_.reset();
  database_.reset();
}

}  // namespace wakemark::login_records
