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
// The file comes from outside, and is opened as such (WtmpdbFile); its rows are read in short
// read transactions, one range of IDs each (WtmpdbIdRanges).

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "history/boot_order.hpp"
#include "history/login_history.hpp"
#include "history/wtmpdb_file.hpp"
#include "history/wtmpdb_id_ranges.hpp"

namespace wakemark::history {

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
  void take_row(sqlite3_stmt* row);
  void note_failure(std::string reason);
  void finish() noexcept;

  std::string path_;
  // Declared in this order so that the ranges' statements are finalized before the file closes.
  std::unique_ptr<WtmpdbFile> file_;
  std::unique_ptr<WtmpdbIdRanges> ranges_;
  bool rows_left_ = true;
  std::deque<RecordError> errors_;            // of the range read last, in ID order
  BootOrder boots_;                           // every boot read, handed out in time order
  RecordResult current_{EndOfInput{}};        // what next_record() handed out last
  std::optional<RecordError> failure_event_;  // where the rows stopped, told after the entries
  std::optional<std::string> failure_;        // why the rest could not be read: fatal at the end
};

}  // namespace wakemark::history
