#include "login_records/wtmpdb_reader.hpp"

#include <sqlite3.h>

#include <limits>
#include <utility>
#include <variant>

#include "escape.hpp"
#include "fatal.hpp"

namespace wakemark::login_records {
namespace {

// Rows in ID order. User sessions, the bulk of a long history, and run levels make no entry:
// SQLite skips them without handing them out.
constexpr const char* BOOT_ROWS_QUERY =
    "SELECT ID, Type, Login, Logout FROM wtmp WHERE Type IS NOT 2 AND Type IS NOT 3 ORDER BY ID";

// A span time counts nanoseconds in 64 bits: about 292 years either side of 1970.
constexpr std::int64_t MAX_SPAN_MICROSECONDS = std::numeric_limits<std::int64_t>::max() / 1000;

// With URI names switched on in a build of SQLite, "file:..." would be read as a URI whose
// parameters (mode=rwc, vfs=...) could change how the file is opened: such a path is made
// plainly relative, which names the same file.
std::string sqlite_file_name(const std::string& path) {
  return path.starts_with("file:") ? "./" + path : path;
}

// A time column of one row as an instant, or why it cannot be one.
std::variant<Instant, std::string> instant_of(sqlite3_stmt* rows, int column, const char* name) {
  const int type = sqlite3_column_type(rows, column);
  if (type == SQLITE_NULL) {
    return std::string(name) + " is NULL";
  }
  if (type != SQLITE_INTEGER) {
    return std::string(name) + " is not an integer";
  }
  const sqlite3_int64 value = sqlite3_column_int64(rows, column);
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

}  // namespace

void WtmpdbReader::CloseDatabase::operator()(sqlite3* database) const noexcept {
  sqlite3_close(database);
}

void WtmpdbReader::FinalizeStatement::operator()(sqlite3_stmt* statement) const noexcept {
  sqlite3_finalize(statement);
}

WtmpdbReader::WtmpdbReader(std::string path) : path_(std::move(path)) {
  // Read-only: SQLite then never writes the file, and never makes a journal beside it. A hot
  // journal left by a crashed writer is refused rather than rolled back.
  sqlite3* database = nullptr;
  const int opened = sqlite3_open_v2(sqlite_file_name(path_).c_str(), &database,
                                     SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
  database_.reset(database);
  if (opened != SQLITE_OK) {
    fail(database != nullptr ? sqlite3_errmsg(database) : sqlite3_errstr(opened));
  }
  sqlite3_busy_timeout(database, static_cast<int>(WTMPDB_BUSY_TIMEOUT.count()));
  sqlite3_stmt* rows = nullptr;
  const int prepared = sqlite3_prepare_v2(database, BOOT_ROWS_QUERY, -1, &rows, nullptr);
  rows_.reset(rows);
  if (prepared != SQLITE_OK) {
    fail(sqlite3_errmsg(database));
  }
}

RecordResult WtmpdbReader::next_record() {
  if (pending_shutdown_) {
    const Instant logout = *std::exchange(pending_shutdown_, std::nullopt);
    return entry_at(LoginEntryKind::Shutdown, logout);
  }
  if (rows_ == nullptr) {
    return EndOfInput{};
  }
  sqlite3_stmt* rows = rows_.get();
  const int stepped = sqlite3_step(rows);
  if (stepped == SQLITE_DONE) {
    finish();
    return EndOfInput{};
  }
  if (stepped != SQLITE_ROW) {
    fail(sqlite3_errmsg(database_.get()));
  }
  const sqlite3_int64 id = sqlite3_column_int64(rows, 0);
  if (sqlite3_column_type(rows, 1) != SQLITE_INTEGER) {
    return RecordError::invalid_row(id, "Type is not an integer");
  }
  const sqlite3_int64 type = sqlite3_column_int64(rows, 1);
  if (type != WTMPDB_BOOT_TIME) {
    return RecordError::invalid_row(id, "unknown type " + std::to_string(type));
  }
  auto login = instant_of(rows, 2, "Login");
  if (auto* cause = std::get_if<std::string>(&login)) {
    return RecordError::invalid_row(id, std::move(*cause));
  }
  if (sqlite3_column_type(rows, 3) != SQLITE_NULL) {
    auto logout = instant_of(rows, 3, "Logout");
    if (auto* cause = std::get_if<std::string>(&logout)) {
      return RecordError::invalid_row(id, std::move(*cause));
    }
    pending_shutdown_ = std::get<Instant>(logout);
  }
  return entry_at(LoginEntryKind::Boot, std::get<Instant>(login));
}

void WtmpdbReader::fail(const std::string& reason) const {
  std::string text = "could not read the login-accounting database " + quote_text(path_) + ": " + escape_text(reason);
  if (database_ && sqlite3_extended_errcode(database_.get()) == SQLITE_READONLY_ROLLBACK) {
    text += " (a hot journal beside it needs a writer to roll back an unfinished change)";
  }
  fatal(std::move(text));
}

void WtmpdbReader::finish() noexcept {
  // Finalizing the statement ends the read transaction and so releases the shared lock.
  rows_.reset();
  database_.reset();
}

}  // namespace wakemark::login_records
