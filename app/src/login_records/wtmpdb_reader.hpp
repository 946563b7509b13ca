#pragma once

// Reads wtmpdb's SQLite database (table `wtmp`, times in microseconds since the epoch) as the
// login entries that the same history gives in wtmp: each boot row is a Boot entry at Login,
// then a Shutdown entry at Logout when that is set. User and run-level rows make no entry.
//   WtmpdbReader reader(path);            // fatal if the file is no such database
//   RecordResult r = reader.next_record();
//
// The database is opened read-only and never written: no journal, WAL or shm file is made.
// SQLite's shared lock is held while rows are read and released at the end of input.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "login_records/login_history.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace wakemark::login_records {

// A writer busy at start-up (`wtmpdb boot`) holds its lock for milliseconds; a lock held for
// longer than this is a fatal failure rather than a run that waits for ever.
inline constexpr std::chrono::milliseconds WTMPDB_BUSY_TIMEOUT{2000};

// wtmpdb's row types.
inline constexpr std::int64_t WTMPDB_BOOT_TIME = 1;
inline constexpr std::int64_t WTMPDB_RUNLEVEL = 2;
inline constexpr std::int64_t WTMPDB_USER_PROCESS = 3;

class WtmpdbReader final : public LoginHistory {
 public:
  explicit WtmpdbReader(std::string path);

  // Boot and shutdown entries carry only their kind and time; a row that cannot make an entry
  // is a RecordError that names its ID. A read that fails is a fatal failure.
  [[nodiscard]] RecordResult next_record() override;
  [[nodiscard]] HistoryFormat format() const noexcept override { return HistoryFormat::Wtmpdb; }

 private:
  struct CloseDatabase {
    void operator()(sqlite3* database) const noexcept;
  };
  struct FinalizeStatement {
    void operator()(sqlite3_stmt* statement) const noexcept;
  };

  [[noreturn]] void fail(const std::string& reason) const;
  void finish() noexcept;

  std::string path_;
  // Declared in this order so that the statement is finalized before the database closes.
  std::unique_ptr<sqlite3, CloseDatabase> database_;
  std::unique_ptr<sqlite3_stmt, FinalizeStatement> rows_;
  std::optional<Instant> pending_shutdown_;  // the Logout of the boot row just handed out
};

}  // namespace wakemark::login_records
