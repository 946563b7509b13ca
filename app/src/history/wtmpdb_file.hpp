#pragma once

// wtmpdb's database file, opened as a file from outside: read-only and never written (no
// journal, WAL or shm file is made beside it), with SQLite's defences for untrusted databases,
// bounded values and work per statement, and only an ordinary table `wtmp` whose ID is its
// rowid. Every failure to open or check it is fatal and names the file.
//   WtmpdbFile file(path);                      // fatal if it is no such database
//   WtmpdbFile::Statement rows = file.prepare("SELECT ...");
//   file.allow_work(1024);  ...step...  if (file.was_stopped()) { ...it did too much work... }

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace wakemark::history {

// A writer busy at start-up (`wtmpdb boot`) holds its lock for milliseconds; a lock held for
// longer than this is a fatal failure rather than a run that waits for ever.
inline constexpr std::chrono::milliseconds WTMPDB_BUSY_TIMEOUT{2000};

// The fatal failure to read the database at `path`: "could not read the login-accounting
// database PATH: REASON".
[[noreturn]] void fail_to_read_wtmpdb(const std::string& path, const std::string& reason);

class WtmpdbFile {
 public:
  struct FinalizeStatement {
    void operator()(sqlite3_stmt* statement) const noexcept;
  };
  // Finalized before the file closes: the file outlives its statements.
  using Statement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

  // SQLite counts its work in virtual-machine steps; the work a statement may do is counted in
  // checks of this many steps each.
  static constexpr int STEPS_PER_CHECK = 1000;

  explicit WtmpdbFile(std::string path);
  // The progress handler holds the address of the work left.
  WtmpdbFile(const WtmpdbFile&) = delete;
  WtmpdbFile& operator=(const WtmpdbFile&) = delete;

  // Fatal when SQLite refuses it. The statement may do the work allowed at its preparation.
  [[nodiscard]] Statement prepare(const char* sql);
  [[nodiscard]] sqlite3* handle() const noexcept { return database_.get(); }

  // The statement that runs next may do about `checks` checks of work before SQLite stops it
  // (SQLITE_INTERRUPT); work_left() is what it did not use.
  void allow_work(std::int64_t checks) noexcept { checks_left_ = checks; }
  [[nodiscard]] std::int64_t work_left() const noexcept { return checks_left_; }

  // SQLite's reason for its last failure, with how long a lock was waited for.
  [[nodiscard]] std::string failure_reason() const;
  // Whether the last failure was a statement stopped for its work.
  [[nodiscard]] bool was_stopped() const noexcept;
  [[noreturn]] void fail(const std::string& reason) const { fail_to_read_wtmpdb(path_, reason); }

 private:
  struct CloseDatabase {
    void operator()(sqlite3* database) const noexcept;
  };

  void open_database();
  void check_table();

  std::string path_;
  std::unique_ptr<sqlite3, CloseDatabase> database_;
  std::int64_t checks_left_ = 0;
};

}  // namespace wakemark::history
