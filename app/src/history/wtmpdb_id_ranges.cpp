#include "history/wtmpdb_id_ranges.hpp"

#include <sqlite3.h>

#include <algorithm>

namespace wakemark::history {
namespace {

constexpr std::int64_t MAX_ID = std::numeric_limits<std::int64_t>::max();

// The first ID at or past ?1: where the next range starts, across any gap in the IDs.
constexpr const char* FIRST_ID_QUERY =
    "SELECT ID FROM main.wtmp WHERE ID >= ?1 ORDER BY ID LIMIT 1";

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

// A plain scan of a range takes a few dozen steps per row. A statement that needs far more is
// stopped, whatever the file holds.
constexpr std::int64_t CHECKS_PER_STATEMENT = WTMPDB_ROWS_PER_READ;  // about 1000 steps per row

// The work of a range that a widened span aims at: about what a range of dense IDs takes. A
// range that does less widens the next span; one that does more narrows it. A widened range that
// meets dense rows is stopped at a few times that work, and the rest is read with the least span.
constexpr std::int64_t RANGE_WORK_CHECKS = 256;
constexpr std::int64_t WIDENED_RANGE_CHECKS = 4 * RANGE_WORK_CHECKS;
constexpr std::int64_t MAX_SPAN = std::int64_t{1} << 62;

}  // namespace

WtmpdbIdRanges::WtmpdbIdRanges(WtmpdbFile& file)
    : file_(file), first_id_(file.prepare(FIRST_ID_QUERY)), range_(file.prepare(RANGE_QUERY)) {}

WtmpdbIdRanges::Read WtmpdbIdRanges::read_next(const std::function<void(sqlite3_stmt*)>& take) {
  // Each statement is its own read transaction: resetting it releases the shared lock.
  file_.allow_work(CHECKS_PER_STATEMENT);
  sqlite3_stmt* first = first_id_.get();
  sqlite3_bind_int64(first, 1, next_id_);
  const int found = sqlite3_step(first);
  if (found != SQLITE_ROW) {
    const Read read = found == SQLITE_DONE ? Read::Done : failed();
    sqlite3_reset(first);
    return read;
  }
  // The position never moves backwards, whatever the file holds.
  const std::int64_t start = std::max<std::int64_t>(sqlite3_column_int64(first, 0), next_id_);
  sqlite3_reset(first);
  const std::int64_t end = start > MAX_ID - (span_ - 1) ? MAX_ID : start + (span_ - 1);
  sqlite3_stmt* rows = range_.get();
  sqlite3_bind_int64(rows, 1, start);
  sqlite3_bind_int64(rows, 2, end);
  const Read read = read_rows(rows, start, end, take);
  sqlite3_reset(rows);
  return read;
}

WtmpdbIdRanges::Read WtmpdbIdRanges::read_rows(sqlite3_stmt* rows, std::int64_t start,
                                               std::int64_t end,
                                               const std::function<void(sqlite3_stmt*)>& take) {
  const bool widened = span_ > WTMPDB_ROWS_PER_READ;
  const std::int64_t budget = widened ? WIDENED_RANGE_CHECKS : CHECKS_PER_STATEMENT;
  file_.allow_work(budget);
  std::optional<std::int64_t> last_taken;
  int stepped = SQLITE_ROW;
  while ((stepped = sqlite3_step(rows)) == SQLITE_ROW) {
    last_row_ = sqlite3_column_int64(rows, 0);
    take(rows);
    last_taken = last_row_;
  }
  if (stepped == SQLITE_DONE) {
    const bool rows_left = end != MAX_ID;
    next_id_ = rows_left ? end + 1 : end;
    const std::int64_t work = budget - file_.work_left();
    if (work < RANGE_WORK_CHECKS / 4 && span_ <= MAX_SPAN / 2) {
      span_ *= 2;
    } else if (work > RANGE_WORK_CHECKS && widened) {
      span_ /= 2;
    }
    return rows_left ? Read::More : Read::Done;
  }
  if (stepped == SQLITE_INTERRUPT && widened) {
    // Dense rows in a wide span: the rest of it comes with the least span, after the last row
    // taken, so that no row is read twice or passed over.
    span_ = WTMPDB_ROWS_PER_READ;
    const bool rows_left = last_taken != MAX_ID;
    next_id_ = last_taken ? (rows_left ? *last_taken + 1 : *last_taken) : start;
    return rows_left ? Read::More : Read::Done;
  }
  return failed();
}

// Before the statement is reset, while SQLite still names this failure.
WtmpdbIdRanges::Read WtmpdbIdRanges::failed() {
  failure_ = file_.was_stopped() ? "a statement took far more work than a wtmp table needs"
                                 : file_.failure_reason();
  return Read::Failed;
}

}  // namespace wakemark::history
