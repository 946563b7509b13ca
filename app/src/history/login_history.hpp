#pragma once

// The boot history that the pass reads, whichever form the system keeps it in: a wtmp file of
// 384-byte records, wtmpdb's SQLite database, or systemd's journal. All hand out the same login
// entries.
//   std::unique_ptr<LoginHistory> history = open_login_history(path);   // fatal if it cannot
//   for (;;) { const RecordResult& r = history->next_record(); if (holds EndOfInput) break; ... }

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "history/login_entry.hpp"
#include "history/record_error.hpp"

namespace wakemark::history {

struct EndOfInput {
  friend bool operator==(EndOfInput, EndOfInput) = default;
};
using RecordResult = std::variant<LoginEntry, RecordError, EndOfInput>;

enum class HistoryFormat { Wtmp, Wtmpdb, Journal };

class LoginHistory {
 public:
  LoginHistory() = default;
  LoginHistory(const LoginHistory&) = delete;
  LoginHistory& operator=(const LoginHistory&) = delete;
  virtual ~LoginHistory() = default;

  // Exactly one of an entry, a record error or the end of input, valid until the next call: the
  // reader decodes every record into the same result, so a pass over a long file makes and
  // frees no entry per record. At the end of input the file has been closed and every lock on
  // it released. REQUIRES: no call after EndOfInput.
  [[nodiscard]] virtual const RecordResult& next_record() = 0;
  [[nodiscard]] virtual HistoryFormat format() const noexcept = 0;

 protected:
  LoginHistory(LoginHistory&&) = default;
  LoginHistory& operator=(LoginHistory&&) = default;
};

// Opens the file at `path` (taken verbatim) read-only. A journal file, or a directory of them, is
// read as the journal (JournalHistory); a file that begins with SQLite's header as wtmpdb's
// database; any other file, FIFOs and other directories included, as wtmp records. A file that
// cannot be opened, or a database that cannot be read, is a fatal failure; `when_missing` is
// said after the reason when no file is at `path`.
[[nodiscard]] std::unique_ptr<LoginHistory> open_login_history(const std::string& path,
                                                               std::string_view when_missing = {});

// Whether the file at `path` begins with SQLite's header, as open_login_history judges it;
// nothing where it cannot be opened here.
[[nodiscard]] std::optional<bool> begins_with_sqlite_header(const std::string& path);

}  // namespace wakemark::history
