#pragma once

// Why one record yielded no entry. Each kind owns what it carries; message() is the text
// that ends up in the run span's "utmp-parse-error" event.
//   RecordError::unknown_type(-1).message() == "unknown type -1"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace wakemark::history {

enum class RecordErrorKind {
  UnknownType,
  InvalidTime,
  InvalidLine,
  InvalidUser,
  InvalidHost,
  ReadError,
  InvalidRow,         // a row of wtmpdb's database
  UnreadableRows,     // the rest of wtmpdb's database, after a failed read
  UnreadableJournal,  // a part of systemd's journal
};

class RecordError {
 public:
  [[nodiscard]] static RecordError unknown_type(std::int16_t type);
  [[nodiscard]] static RecordError invalid_time(std::int64_t tv_sec, std::int64_t tv_usec);
  // The field bytes are copied whole, NUL and whatever follows included.
  [[nodiscard]] static RecordError invalid_field(RecordErrorKind kind,
                                                 std::span<const std::byte> field);
  // An OS read error, by errno.
  [[nodiscard]] static RecordError os_read_error(int error_number);
  // The file ended inside a record.
  [[nodiscard]] static RecordError size_not_aligned();
  // A database row that makes no entry: "row 7: Login is NULL".
  [[nodiscard]] static RecordError invalid_row(std::int64_t id, std::string cause);
  // The database could not be read past the row `after_id` (none: past its start), for `reason`:
  // "rows after row 3000 could not be read: database disk image is malformed".
  [[nodiscard]] static RecordError unreadable_rows(std::optional<std::int64_t> after_id,
                                                   std::string reason);
  // A part of the journal that could not be read: "the journal's boots could not be listed: ...".
  [[nodiscard]] static RecordError unreadable_journal(std::string reason);

  [[nodiscard]] RecordErrorKind kind() const noexcept { return kind_; }
  // The system refused a read (not the file ending inside a record).
  [[nodiscard]] bool is_failed_read() const noexcept {
    return kind_ == RecordErrorKind::ReadError && first_ != 0;
  }
  [[nodiscard]] std::string message() const;

  friend bool operator==(const RecordError&, const RecordError&) = default;

 private:
  explicit RecordError(RecordErrorKind kind) : kind_(kind) {}

  RecordErrorKind kind_;
  std::int64_t first_ = 0;   // type, tv_sec, errno (0: size not aligned) or row ID
  bool has_row_ = true;      // unreadable rows: first_ names the last row read
  std::int64_t second_ = 0;  // tv_usec
  std::vector<std::byte> field_;
  std::string cause_;  // of an invalid row, or why rows are unreadable
};

}  // namespace wakemark::history
