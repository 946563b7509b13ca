#pragma once

// The rows of wtmpdb's table, read in ranges of IDs, one short read transaction each, so that a
// writer (wtmpdb at boot or login) waits for one range at most, never for the consumer of the
// entries. A range spans as many IDs as keep its work near a fixed amount, so that IDs far apart
// cost about what dense ones do; the position only ever moves forward, whatever the file holds.
//   WtmpdbIdRanges ranges(file);
//   while (ranges.read_next([&](sqlite3_stmt* row) { ... }) == WtmpdbIdRanges::Read::More) {}

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include "history/wtmpdb_file.hpp"

namespace wakemark::history {

// IDs per read transaction, at least: a range of dense IDs costs SQLite about a millisecond.
// Where the IDs lie far apart, the span grows while a range's work stays small.
inline constexpr std::int64_t WTMPDB_ROWS_PER_READ = 16384;

class WtmpdbIdRanges {
 public:
  // The rows `take` is handed: column 0 the ID, 1 the Type where it is an integer-valued number
  // (else NULL), then typeof(Login), Login where an integer, typeof(Logout), Logout likewise.
  // User and run-level rows are not handed out.
  explicit WtmpdbIdRanges(WtmpdbFile& file);

  enum class Read { More, Done, Failed };
  // Reads the next range; the rows taken before a failure stay taken, and failure() says why.
  Read read_next(const std::function<void(sqlite3_stmt*)>& take);
  [[nodiscard]] const std::string& failure() const noexcept { return failure_; }
  // The ID of the last row handed out, if any.
  [[nodiscard]] std::optional<std::int64_t> last_row() const noexcept { return last_row_; }

 private:
  Read read_rows(sqlite3_stmt* rows, std::int64_t start, std::int64_t end,
                 const std::function<void(sqlite3_stmt*)>& take);
  Read failed();

  WtmpdbFile& file_;
  WtmpdbFile::Statement first_id_;  // the first ID at or past a bound
  WtmpdbFile::Statement range_;     // the rows of one range of IDs
  std::int64_t next_id_ =
      std::numeric_limits<std::int64_t>::min();  // no row below it is left to read
  std::int64_t span_ = WTMPDB_ROWS_PER_READ;     // IDs in the next range
  std::optional<std::int64_t> last_row_;
  std::string failure_;
};

}  // namespace wakemark::history
