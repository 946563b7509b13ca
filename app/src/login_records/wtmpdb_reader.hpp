#pragma once

// Reads wtmpdb's SQLite database (table `wtmp`, times in microseconds since the epoch) as the
// login entries that the same history gives in wtmp: each boot row is a Boot entry at Login,
// then a Shutdown entry at Logout when that is set. User and run-level rows make no entry.
//   WtmpdbReader reader(path);            // fatal if the file is no such database
//   RecordResult r = reader.next_record();
//
// The entries come in time order (see BootOrder), as wtmpdb's own listing pairs them, whatever
// order the rows have in the file: rows that make no entry are told first, in ID order, while
// the file is read; the entries follow once every row has been read and the file is closed.
//
// The file comes from outside: it is opened read-only and never written (no journal, WAL or shm
// file is made beside it), with SQLite's defences for untrusted databases, and only an ordinary
// table `wtmp` whose ID is its rowid is read. Rows are read in short read transactions, one
// range of IDs each, so that a writer (wtmpdb at boot or login) waits for one range at most,
// never for the consumer of the entries. A range spans as many IDs as keep its work near a fixed
// amount, so that IDs far apart cost about what dense ones do.

#include <chrono>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "login_records/boot_order.hpp"
#include "login_records/login_history.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace wakemark::login_records {

// A writer busy at start-up (`wtmpdb boot`) holds its lock for milliseconds; a lock held for
// longer than this is a fatal failure rather than a run that waits for ever.
inline constexpr std::chrono::milliseconds WTMPDB_BUSY_TIMEOUT{2000};

// IDs per read transaction, at least: a range of dense IDs costs SQLite about a millisecond. Where
// the IDs lie far apart, the span grows while a range's work stays small.
inline constexpr std::int64_t WTMPDB_ROWS_PER_READ = 16384;

// wtmpdb's row types.
inline constexpr std::int64_t WTMPDB_BOOT_TIME = 1;
inline constexpr std::int64_t WTMPDB_RUNLEVEL = 2;
inline constexpr std::int64_t WTMPDB_USER_PROCESS = 3;

class WtmpdbReader final : public LoginHistory {
 public:
  explicit WtmpdbReader(std::string path);

  // Boot and shutdown entries carry only their kind and time; a row that cannot make an entry
  // is a RecordError that names its ID. A read that fails stops the reading: the entries of the
  // rows read so far come, then one RecordError that says where the rows stopped, then a fatal
  // failure.
  [[nodiscard]] const RecordResult& next_record() override;
  [[nodiscard]] HistoryFormat format() const noexcept override { return HistoryFormat::Wtmpdb; }

 private:
  struct CloseDatabase {
    void operator()(sqlite3* database) const noexcept;
  };
  struct FinalizeStatement {
    void operator()(sqlite3_stmt* statement) const noexcept;
  };
  using Statement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

  void open_database();
  void check_table();
  [[nodiscard]] Statement prepare(const char* sql);
  // Reads the next range of IDs in its own read transaction: its boots into boots_, the rows
  // that make no entry into errors_.
  void read_range();
  // Steps the range statement `rows` of IDs `start` to `end`, and moves the position past what
  // it read; rows taken before a stop are kept.
  void read_rows(sqlite3_stmt* rows, std::int64_t start, std::int64_t end);
  void take_row(sqlite3_stmt* rows);
  void note_failure();
  [[noreturn]] void fail(const std::string& reason) const;
  void finish() noexcept;

  std::string path_;
  // Declared in this order so that the statements are finalized before the database closes.
  std::unique_ptr<sqlite3, CloseDatabase> database_;
  Statement first_id_;  // the first ID at or past a bound
  Statement range_;     // the boot rows of one range of IDs
  std::int64_t next_id_ = std::numeric_limits<std::int64_t>::min();  // no row below it is left to read
  std::int64_t span_ = WTMPDB_ROWS_PER_READ;                          // IDs in the next range
  bool rows_left_ = true;
  std::optional<std::int64_t> last_row_;      // the last row read
  std::deque<RecordError> errors_;            // of the range read last, in ID order
  BootOrder boots_;                           // every boot read, handed out in time order
  std::optional<Instant> pending_shutdown_;   // of the boot handed out last
  RecordResult current_{EndOfInput{}};        // what next_record() handed out last
  std::optional<RecordError> failure_event_;  // where the rows stopped, told after the entries
  std::optional<std::string> failure_;        // why the rest could not be read: fatal at the end
  std::int64_t checks_left_ = 0;              // of the statement that runs: see stop_runaway_statement
};

}  // namespace wakemark::login_records
